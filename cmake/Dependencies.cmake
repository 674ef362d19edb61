find_package(Threads REQUIRED)
# Building the tests needs everything they use: a missing piece stops the
# configure step rather than dropping a suite.
if(MORVENDIL_TESTS)
  find_package(GTest REQUIRED)
  if(GTest_FOUND AND NOT TARGET GTest::gmock)
    message(FATAL_ERROR "GoogleMock not found (Debian: libgmock-dev)")
  endif()
  include(GoogleTest)
  # The drawing tests' offscreen OpenGL context.
  find_package(X11 REQUIRED)
endif()
if(MORVENDIL_BENCH)
  find_package(benchmark QUIET)
endif()
find_package(PkgConfig REQUIRED)
# Coin3D: the Open Inventor API (scene reading, traversal, drawing of the original).
find_package(Coin REQUIRED CONFIG)  # target Coin::Coin
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(ZLIB REQUIRED)
# bzip2: the file screen reads the contents of compressed scenes as the reader does.
find_package(BZip2 REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL GLX)
if(MORVENDIL_APP AND MORVENDIL_TESTS)
  # The shell and its tests (-DMORVENDIL_APP=OFF leaves both out).
  find_package(Qt6 REQUIRED COMPONENTS Widgets OpenGLWidgets OpenGL Test)
elseif(MORVENDIL_APP)
  find_package(Qt6 QUIET COMPONENTS Widgets OpenGLWidgets OpenGL)
endif()
