/* Preloaded into the tests of the sanitizer build: a library closed during
   the run stays mapped until the leak check at exit. Otherwise the OpenGL
   driver, unloaded when the last display connection closes, leaves its own
   allocations behind as "<unknown module>" frames that no suppression can
   name. */
int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
