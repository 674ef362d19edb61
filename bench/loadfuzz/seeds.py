"""Seed corpus of the loading campaign: small valid scenes over Coin's node
types, the images they name, generated larger scenes and binary copies."""

import os
import struct
import subprocess
import zlib

HEADER = "#Inventor V2.1 ascii\n\n"
VRML1 = "#VRML V1.0 ascii\n\n"
VRML2 = "#VRML V2.0 utf8\n\n"

QUAD = "Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0, 0 0 1, 1 0 1, 1 1 1, 0 1 1 ] }\n"

SCENES = {
    "prims": """Separator { Cube { width 2 } Translation { translation 3 0 0 } Sphere { radius 0.5 }
  Translation { translation 3 0 0 } Cone { parts ALL } Translation { translation 3 0 0 } Cylinder { parts SIDES } }""",
    "faceset": QUAD + """FaceSet { numVertices [ 4, 4 ] }""",
    "ifs": QUAD + """Material { diffuseColor [ 1 0 0, 0 1 0, 0 0 1 ] } MaterialBinding { value PER_FACE_INDEXED }
NormalBinding { value PER_VERTEX_INDEXED } Normal { vector [ 0 0 1, 0 1 0, 1 0 0 ] }
IndexedFaceSet { coordIndex [ 0, 1, 2, 3, -1, 4, 5, 6, 7, -1, 0, 1, 5, 4, -1 ]
  materialIndex [ 0, 1, 2 ] normalIndex [ 0, 0, 0, 0, -1, 1, 1, 1, 1, -1, 2, 2, 2, 2, -1 ] }""",
    "ifs_pervertex": QUAD + """Material { diffuseColor [ 1 0 0, 0 1 0, 0 0 1, 1 1 0, 0 1 1, 1 0 1, 1 1 1, 0 0 0 ] }
MaterialBinding { value PER_VERTEX } TextureCoordinate2 { point [ 0 0, 1 0, 1 1, 0 1 ] }
TextureCoordinateBinding { value PER_VERTEX_INDEXED }
IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 2, 3, 0, -1, 4, 5, 6, 7, -1 ] textureCoordIndex [ 0, 1, 2, -1, 2, 3, 0, -1, 0, 1, 2, 3, -1 ] }""",
    "tristrip": QUAD + """MaterialBinding { value PER_PART } Material { diffuseColor [ 1 0 0, 0 1 0 ] }
TriangleStripSet { numVertices [ 4, 4 ] }""",
    "itristrip": QUAD + """NormalBinding { value PER_FACE } IndexedTriangleStripSet { coordIndex [ 0, 1, 3, 2, -1, 4, 5, 7, 6, -1 ] }""",
    "quadmesh": """Coordinate3 { point [ 0 0 0, 1 0 0, 2 0 0, 0 1 0, 1 1 0.5, 2 1 0, 0 2 0, 1 2 0, 2 2 0 ] }
QuadMesh { verticesPerRow 3 verticesPerColumn 3 }""",
    "lines_points": QUAD + """LineSet { numVertices [ 2, 3 ] } IndexedLineSet { coordIndex [ 0, 1, 2, -1, 3, 4, -1 ] }
Normal { vector [ 0 0 1, 0 1 0, 1 0 0 ] } NormalBinding { value PER_VERTEX_INDEXED }
PointSet { numPoints 3 } IndexedPointSet { coordIndex [ 0, 1, 2 ] normalIndex [ 0, 1, 2 ] }
MarkerSet { numPoints 3 markerIndex [ 0 ] }
IndexedMarkerSet { coordIndex [ 0, 1 ] markerIndex [ 1 ] normalIndex [ 0, 1 ] }
Separator { Cube {} }""",
    "nurbs_surface": """Complexity { value 0.3 }
Coordinate3 { point [ 0 0 0, 1 0 0, 2 0 0, 3 0 0, 0 1 0, 1 1 1, 2 1 1, 3 1 0,
  0 2 0, 1 2 1, 2 2 1, 3 2 0, 0 3 0, 1 3 0, 2 3 0, 3 3 0 ] }
NurbsSurface { numUControlPoints 4 numVControlPoints 4
  uKnotVector [ 0, 0, 0, 0, 1, 1, 1, 1 ] vKnotVector [ 0, 0, 0, 0, 1, 1, 1, 1 ] }
Translation { translation 4 0 0 }
IndexedNurbsSurface { numUControlPoints 2 numVControlPoints 2 coordIndex [ 0, 3, 12, 15 ]
  uKnotVector [ 0, 0, 1, 1 ] vKnotVector [ 0, 0, 1, 1 ] }
Separator { Cube {} }""",
    "nurbs_profile": """Coordinate3 { point [ 0 0 0, 1 0 0, 2 0 0, 3 0 0, 0 1 0, 1 1 1, 2 1 1, 3 1 0,
  0 2 0, 1 2 1, 2 2 1, 3 2 0, 0 3 0, 1 3 0, 2 3 0, 3 3 0 ] }
ProfileCoordinate2 { point [ 0.2 0.2, 0.8 0.2, 0.8 0.8, 0.2 0.8, 0.2 0.2 ] }
LinearProfile { index [ 0, 1, 2, 3, 4 ] linkage START_NEW }
ProfileCoordinate3 { point [ 0 0 1, 1 0 1, 1 1 1 ] }
NurbsProfile { index [ 0, 1, 2 ] linkage ADD_TO_CURRENT knotVector [ 0, 0, 0, 1, 1, 1 ] }
NurbsSurface { numUControlPoints 4 numVControlPoints 4
  uKnotVector [ 0, 0, 0, 0, 1, 1, 1, 1 ] vKnotVector [ 0, 0, 0, 0, 1, 1, 1, 1 ] }
Separator { Cube {} }""",
    "nurbs_curve": """Coordinate3 { point [ 0 0 0, 1 1 0, 2 0 0, 3 1 0 ] }
NurbsCurve { numControlPoints 4 knotVector [ 0, 0, 0, 0, 1, 1, 1, 1 ] }
IndexedNurbsCurve { numControlPoints 4 coordIndex [ 0, 1, 2, 3 ] knotVector [ 0, 0, 0, 0, 1, 1, 1, 1 ] }
Coordinate4 { point [ 0 0 0 1, 1 1 0 1, 2 0 0 1 ] }
Separator { Sphere {} }""",
    "text": """Font { name "Times-Roman" size 2 } Text3 { string [ "Ab", "c" ] parts ALL justification CENTER }
Translation { translation 0 3 0 } Text2 { string "hi" } AsciiText { string [ "one", "two" ] width [ 2, 0 ] }
ProfileCoordinate2 { point [ 0 0, 0.2 0.2 ] } LinearProfile { index [ 0, 1 ] }
Text3 { string "B" parts SIDES } Cube {}""",
    "vrml97_in_iv": """VRMLShape { appearance VRMLAppearance { material VRMLMaterial { diffuseColor 1 0 0 } }
  geometry VRMLIndexedFaceSet { coord VRMLCoordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] }
    coordIndex [ 0, 1, 2, 3, -1 ] color VRMLColor { color [ 1 0 0, 0 1 0 ] } colorPerVertex FALSE colorIndex [ 1 ]
    texCoord VRMLTextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] } } }
VRMLTransform { translation 2 0 0 children [
  VRMLShape { geometry VRMLElevationGrid { xDimension 3 zDimension 3 height [ 0, 1, 0, 1, 2, 1, 0, 1, 0 ] } }
  VRMLShape { geometry VRMLExtrusion { crossSection [ 1 1, 1 -1, -1 -1, -1 1, 1 1 ] spine [ 0 0 0, 0 1 0, 0 2 1 ] } }
  VRMLShape { geometry VRMLBox { size 1 2 3 } } VRMLShape { geometry VRMLSphere {} }
  VRMLShape { geometry VRMLCone {} } VRMLShape { geometry VRMLCylinder {} }
  VRMLShape { geometry VRMLIndexedLineSet { coord VRMLCoordinate { point [ 0 0 0, 1 1 1 ] } coordIndex [ 0, 1 ] } }
  VRMLShape { geometry VRMLPointSet { coord VRMLCoordinate { point [ 0 0 0 ] } } }
  VRMLShape { geometry VRMLText { string "V" } }
] }""",
    "kits": """ShapeKit { shape Cube {} appearance AppearanceKit { material Material { diffuseColor 0 1 0 } } }
SceneKit {} ShapeKit { shape Sphere {} transform Transform { translation 2 0 0 } }
WrapperKit { contents Separator { Cone {} } }
LightKit {} CameraKit {}
SeparatorKit { appearance AppearanceKit { material Material { diffuseColor 1 1 0 } } transform Transform { translation 0 3 0 } }""",
    "draggers": """Separator { TrackballDragger {} Cube {} } Separator { HandleBoxManip { translation 2 0 0 } Sphere {} }
Separator { TrackballManip {} TabBoxDragger {} Cone {} } Separator { TransformBoxManip {} CenterballManip {} Cube {} }
Separator { JackManip {} PointLightManip {} SpotLightManip {} DirectionalLightManip {} Cube {} }
Separator { Translate1Dragger {} Translate2Dragger {} RotateDiscDragger {} ScaleUniformDragger {} DragPointDragger {} Sphere {} }""",
    "lights_cameras": """PerspectiveCamera { position 0 0 10 } OrthographicCamera { height 4 } DirectionalLight {}
DEF G Separator { PointLight { location 1 1 1 } SpotLight {} Cube {} }
Translation { translation 3 0 0 } USE G Environment {} ShapeHints { vertexOrdering COUNTERCLOCKWISE }""",
    "defuse": """DEF A Separator { Material { diffuseColor 1 0 0 } Cube {} }
DEF B Separator { Translation { translation 2 0 0 } USE A USE A }
DEF C Separator { Translation { translation 0 2 0 } USE B USE B }
Separator { Translation { translation 0 0 3 } USE C }""",
    "switch_lod": """Switch { whichChild 1 Cube {} Sphere {} Cone {} } Switch { whichChild -3 Cube {} Translation { translation 2 0 0 } Sphere {} }
LOD { range [ 5, 10 ] Cube {} Sphere {} Cone {} } LevelOfDetail { screenArea [ 100 ] Cube {} Sphere {} }
Blinker { whichChild 0 Cube {} } Array { numElements1 2 numElements2 2 separation1 2 0 0 Cube {} }
MultipleCopy { matrix [ 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1, 1 0 0 0 0 1 0 0 0 0 1 0 3 0 0 1 ] Sphere {} }""",
    "transforms": """Transform { translation 1 2 3 rotation 0 1 0 1.5 scaleFactor 2 2 2 } MatrixTransform { matrix 1 0 0 0 0 1 0 0 0 0 1 0 1 1 1 1 }
Rotation { rotation 1 0 0 0.5 } RotationXYZ { axis Y angle 1 } Scale { scaleFactor 1 2 1 } ResetTransform {}
Units { units CENTIMETERS } Complexity { value 0.1 type OBJECT_SPACE } DrawStyle { style LINES } Cube {}
DrawStyle { style FILLED } Translation { translation 3 0 0 } Sphere {}""",
    "vertexprop": """VertexProperty { vertex [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] normal [ 0 0 1 ] normalBinding OVERALL
  orderedRGBA [ 0xff0000ff, 0x00ff00ff ] materialBinding PER_FACE texCoord [ 0 0, 1 1 ] }
IndexedFaceSet { coordIndex [ 0, 1, 2, -1, 0, 2, 3, -1 ] vertexProperty VertexProperty { vertex [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] } }
BaseColor { rgb [ 1 0 0, 0 1 0 ] } PackedColor { orderedRGBA [ 0xff00ffff ] } Cube {}""",
    "inline_image": """Texture2 { image 2 2 3 0xff0000 0x00ff00 0x0000ff 0xffffff wrapS CLAMP } Texture2Transform { rotation 0.3 }
TextureCoordinatePlane { directionS 1 0 0 } Cube {} Translation { translation 2 0 0 }
TextureCoordinateDefault {} Texture2 { image 1 1 4 0xff00ff80 } Sphere {}""",
    "file_include": """File { name "inc_a.iv" } Translation { translation 2 0 0 } File { name "inc_b.iv" } Cube {}""",
    "texture_png": """Texture2 { filename "img.png" } Cube {}""",
    "texture_jpg": """Texture2 { filename "img.jpg" } Sphere {}""",
    "texture_gif": """Texture2 { filename "img.gif" } Cube {}""",
    "texture_bmp": """Texture2 { filename "img.bmp" } Cone {}""",
    "texture_sgi": """Texture2 { filename "img.rgb" } Cylinder {}""",
    "misc_nodes": """Info { string "x" } Label { label "l" } Callback {} EventCallback {} Selection { Cube {} }
PickStyle { style UNPICKABLE } LightModel { model BASE_COLOR } PolygonOffset {} ShapeHints { creaseAngle 0.5 }
Material { ambientColor 0.2 0.2 0.2 transparency 0.5 } Annotation { Sphere {} } TransformSeparator { Scale { scaleFactor 3 3 3 } }
AntiSquish {} SurroundScale {} Rotor { rotation 0 1 0 0.1 } Pendulum {} Shuttle {} Cube {}""",
}

VRML1_SCENE = """Separator { Material { diffuseColor 1 0 0 } Coordinate3 { point [ 0 0 0, 1 0 0, 1 1 0 ] }
IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] } WWWInline { name "inc_a.iv" } Cube {} AsciiText { string "v" } }"""

VRML2_SCENE = """Transform { children [ Shape { appearance Appearance { material Material {} texture ImageTexture { url "img.png" } }
  geometry IndexedFaceSet { coord Coordinate { point [ 0 0 0, 1 0 0, 1 1 0, 0 1 0 ] } coordIndex [ 0, 1, 2, 3, -1 ] } }
  Shape { geometry ElevationGrid { xDimension 2 zDimension 2 height [ 0, 1, 1, 0 ] } }
  Shape { geometry Extrusion {} } Shape { geometry Box {} }
  Shape { geometry PointSet { coord Coordinate { point [ 0 0 0 ] } } } ] }
Inline { url "inc_a.iv" }"""

INCLUDES = {
    "inc_a.iv": HEADER + "Separator { Sphere {} }\n",
    "inc_b.iv": HEADER + "Separator { File { name \"inc_a.iv\" } Cone {} }\n",
}

SCENEGEN = [("sphere", 400), ("overlap", 300), ("sheet", 200), ("texbox", 120), ("texsphere", 150)]


def png_bytes(width=4, height=4, ancillary=True):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(v for x in range(width) for v in (x * 60 % 256, y * 60 % 256, 128))
                   for y in range(height))
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    if ancillary:
        out += chunk(b"gAMA", struct.pack(">I", 45455)) + chunk(b"tEXt", b"Comment\0campaign seed image")
        out += chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1))
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def gif_bytes(width=4, height=4):
    # 8-bit codes after a clear code every few pixels keep LZW trivial.
    palette = bytes(v for i in range(256) for v in (i, 255 - i, (i * 7) % 256))
    codes = []
    pixels = [(x + y * 3) % 256 for y in range(height) for x in range(width)]
    for i, p in enumerate(pixels):
        if i % 100 == 0:
            codes.append(256)
        codes.append(p)
    codes.append(257)
    bits, nbits, data = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += 9
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + bytes(data[i:i + 255]) for i in range(0, len(data), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + palette +
            b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x08" + blocks + b"\x00\x3b")


def bmp_bytes(width=4, height=4):
    row = (width * 3 + 3) & ~3
    pixels = b"".join(bytes(v for x in range(width) for v in (x * 50 % 256, y * 50 % 256, 200)).ljust(row, b"\0")
                      for y in range(height))
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def sgi_bytes(width=4, height=4):
    header = struct.pack(">hBBHHHHiii", 474, 0, 1, 3, width, height, 3, 0, 255, 0).ljust(512, b"\0")
    planes = b"".join(bytes((x * 40 + y * 20 + c * 70) % 256 for y in range(height) for x in range(width))
                      for c in range(3))
    return header + planes


def write_image_kinds(kinds_dir, helper):
    """The helper's images of every kind, and for each extension a binary scene naming "m.<ext>" (written
    where that image does not exist, so that Coin decodes nothing while writing it)."""
    os.makedirs(kinds_dir, exist_ok=True)
    subprocess.run([helper, "images", kinds_dir], check=True)
    scratch = os.path.join(kinds_dir, "scratch")
    os.makedirs(scratch, exist_ok=True)
    for ext in sorted({name.rsplit(".", 1)[1] for name in os.listdir(kinds_dir) if "." in name}):
        text = os.path.join(scratch, "scene.iv")
        with open(text, "w") as f:
            f.write(HEADER + 'Separator { Texture2 { filename "m.%s" } Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] }'
                    ' IndexedFaceSet { coordIndex [ 0, 1, 2, -1 ] } }\n' % ext)
        subprocess.run([helper, "binary", text, os.path.join(kinds_dir, "scene_%s.iv" % ext)], cwd=scratch,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for name in os.listdir(scratch):
        os.remove(os.path.join(scratch, name))
    os.rmdir(scratch)


def write_corpus(out_dir, build_dir):
    """Writes the seeds into out_dir and returns their names (main files only)."""
    os.makedirs(out_dir, exist_ok=True)
    names = []
    for name, body in SCENES.items():
        path = os.path.join(out_dir, name + ".iv")
        with open(path, "w") as f:
            f.write(HEADER + "Separator {\n" + body + "\n}\n")
        names.append(name + ".iv")
    with open(os.path.join(out_dir, "vrml1.wrl"), "w") as f:
        f.write(VRML1 + VRML1_SCENE + "\n")
    names.append("vrml1.wrl")
    with open(os.path.join(out_dir, "vrml2.wrl"), "w") as f:
        f.write(VRML2 + VRML2_SCENE + "\n")
    names.append("vrml2.wrl")
    for name, text in INCLUDES.items():
        with open(os.path.join(out_dir, name), "w") as f:
            f.write(text)
    images = {"img.png": png_bytes(), "img.gif": gif_bytes(), "img.bmp": bmp_bytes(), "img.rgb": sgi_bytes()}
    for name, data in images.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    helper = os.path.join(build_dir, "bench/loadfuzz/morvendil-loadfuzz-helper")
    subprocess.run([helper, "jpeg", os.path.join(out_dir, "img.jpg"), "4", "4"], check=True)
    write_image_kinds(os.path.join(out_dir, "kinds"), helper)
    scenegen = os.path.join(build_dir, "bench/scenegen/morvendil-scenegen")
    for kind, count in SCENEGEN:
        name = "gen_%s.iv" % kind
        subprocess.run([scenegen, kind, str(count), os.path.join(out_dir, name), "--image-size", "4"],
                       check=True, stdout=subprocess.DEVNULL)
        names.append(name)
    # Binary copies of the text seeds (those Coin reads back in full).
    binaries = []
    for name in list(names):
        if not name.endswith(".iv"):
            continue
        target = "bin_" + name
        result = subprocess.run([helper, "binary", os.path.join(out_dir, name), os.path.join(out_dir, target)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60,
                                cwd=out_dir)
        if result.returncode == 0:
            binaries.append(target)
    return names, binaries
