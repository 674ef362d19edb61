"""Mutations of the campaign's cases: byte level, token aware, binary,
compressed and image. Each takes a random.Random and returns (bytes, note)."""

import bz2
import gzip
import re
import struct

import seeds

EXTREMES = ["0", "-1", "-2", "2147483648", "2147483647", "-2147483648", "4294967296", "1e39", "-1e39",
            "nan", "inf", "-inf", "1e-45", "999999999", "65536", "16777216", "1e308", "3.4e38", "0.0000001"]

NODE_TYPES = """Separator Group Switch LOD LevelOfDetail TransformSeparator Cube Sphere Cone Cylinder FaceSet
IndexedFaceSet TriangleStripSet IndexedTriangleStripSet QuadMesh LineSet IndexedLineSet PointSet IndexedPointSet
MarkerSet IndexedMarkerSet NurbsCurve IndexedNurbsCurve NurbsSurface IndexedNurbsSurface ProfileCoordinate2
ProfileCoordinate3 LinearProfile NurbsProfile Text2 Text3 AsciiText Coordinate3 Coordinate4 Normal NormalBinding
Material MaterialBinding TextureCoordinate2 TextureCoordinateBinding Texture2 Texture2Transform Transform
Translation Rotation Scale MatrixTransform ShapeHints Complexity DrawStyle Font FontStyle PointLight
DirectionalLight SpotLight PerspectiveCamera OrthographicCamera File Info Array MultipleCopy VertexProperty
BaseColor PackedColor TextureCoordinatePlane ShapeKit SceneKit WrapperKit SeparatorKit LightKit CameraKit
AppearanceKit TrackballDragger TabBoxDragger TransformBoxDragger CenterballDragger JackDragger
SpotLightDragger PointLightDragger DirectionalLightDragger DragPointDragger HandleBoxDragger
HandleBoxManip TrackballManip TransformBoxManip CenterballManip JackManip TabBoxManip PointLightManip
SpotLightManip DirectionalLightManip VRMLIndexedFaceSet VRMLElevationGrid VRMLExtrusion VRMLBox VRMLSphere
VRMLCone VRMLCylinder VRMLShape VRMLAppearance VRMLMaterial VRMLCoordinate VRMLTransform VRMLGroup
VRMLSwitch VRMLLOD VRMLIndexedLineSet VRMLPointSet VRMLText VRMLImageTexture VRMLPixelTexture VRMLInline
VRMLBillboard VRMLNormal VRMLColor VRMLTextureCoordinate Blinker Selection Annotation WWWInline
Texture3 Coordinate4 ProfileCoordinate3 Sphere Marker Image SceneTexture2 Environment Rotor""".split()

FIELD_INSERTS = ["bogus 1", "fooField [ 1, 2 ]", "numVertices [ 2, 1 ]", "coordIndex [ 0, 99, 2147483647, -1 ]",
                 "knotVector [ ]", "whichChild 5", "numControlPoints 0", "uKnotVector [ ]",
                 "numUControlPoints 0", "string \"xx\"", "filename \"img.png\"", "image 2 2 3 0 0 0 0",
                 "parts ALL", "normalIndex [ 9, 9 ]", "textureCoordIndex [ 7 ]", "materialIndex [ 50 ]",
                 "numPoints 1000", "verticesPerRow 1000", "size 1e39", "point [ 1e39 0 0, nan 0 0 ]",
                 "translation 1e39 0 0", "scaleFactor 0 0 0", "range [ ]", "name \"inc_a.iv\"",
                 "children [ USE nothing ]", "coord NULL", "xDimension 100000 zDimension 100000",
                 "spine [ 0 0 0 ]", "crossSection [ ]", "fields [ SFFloat a ] a 1", "startIndex -5"]

TOKEN_RE = re.compile(rb'#[^\n]*|"(?:\\.|[^"\\])*"?|[{}\[\],]|[^\s{}\[\],"#]+')
NUMBER_RE = re.compile(rb'^[-+]?(0x[0-9a-fA-F]+|\d+\.?\d*([eE][-+]?\d+)?|\.\d+([eE][-+]?\d+)?)$')


def tokenize(data):
    """[(whitespace_before, token)] plus trailing whitespace; the first line (header) is kept apart."""
    newline = data.find(b"\n")
    head, body = (data[:newline + 1], data[newline + 1:]) if newline >= 0 else (b"", data)
    pieces, pos = [], 0
    for m in TOKEN_RE.finditer(body):
        pieces.append([body[pos:m.start()], m.group()])
        pos = m.end()
    return head, pieces, body[pos:]


def untokenize(head, pieces, tail):
    return head + b"".join(ws + tok for ws, tok in pieces) + tail


# --- byte level -------------------------------------------------------------

INTERESTING_BYTES = [b"\0", b"\xff", b"{", b"}", b"[", b"]", b'"', b"\n", b"-1", b",", b"#", b"\\", b"USE ", b"DEF "]


def byte_mutate(rng, data, ops=None):
    data = bytearray(data)
    notes = []
    for _ in range(ops or rng.randint(1, 4)):
        n = len(data)
        if n == 0:
            data += b"{"
            continue
        op = rng.choice(["flip", "insert", "delete", "duplicate", "overlap", "truncate", "truncate_token"])
        a = rng.randrange(n)
        if op == "flip":
            data[a] ^= 1 << rng.randrange(8)
        elif op == "insert":
            piece = rng.choice(INTERESTING_BYTES) if rng.random() < 0.6 else bytes(
                rng.randrange(256) for _ in range(rng.randint(1, 8)))
            data[a:a] = piece
        elif op == "delete":
            data[a:a + rng.randint(1, max(1, min(64, n // 4)))] = b""
        elif op == "duplicate":
            length = rng.randint(1, max(1, min(256, n // 2)))
            data[rng.randrange(n):rng.randrange(n)] = data[a:a + length] * rng.choice([1, 1, 2, 8])
        elif op == "overlap":
            length = rng.randint(1, max(1, min(128, n // 2)))
            target = max(0, min(n - 1, a + rng.randint(-length, length)))
            data[target:target + length] = data[a:a + length]
        elif op == "truncate":
            del data[a:]
        else:
            # at a kind of point: after an opening brace, inside a number, inside a string, at a newline
            chars = rng.choice([b"{", b"[", b"0123456789", b'"', b"\n", b","])
            points = [i for i, c in enumerate(data) if c in chars]
            if points:
                del data[rng.choice(points) + rng.choice([0, 1]):]
        notes.append(op)
    return bytes(data), "byte:" + "+".join(notes)


# --- token aware --------------------------------------------------------------

def _node_starts(pieces):
    return [i for i in range(len(pieces) - 1)
            if pieces[i + 1][1] == b"{" and re.match(rb"^[A-Z][A-Za-z0-9_]*$", pieces[i][1])]


def _matching(pieces, i):
    open_tok = pieces[i][1]
    close_tok = b"}" if open_tok == b"{" else b"]"
    depth = 0
    for j in range(i, len(pieces)):
        if pieces[j][1] == open_tok:
            depth += 1
        elif pieces[j][1] == close_tok:
            depth -= 1
            if depth == 0:
                return j
    return None


def grammar_mutate(rng, data, counter=[0]):
    head, pieces, tail = tokenize(data)
    notes = []
    for _ in range(rng.randint(1, 3)):
        if not pieces:
            break
        op = rng.choice(["num_extreme", "num_extreme", "list_shorten", "list_extend", "tok_delete", "tok_dup",
                         "brace_delete", "brace_dup", "type_swap", "type_swap", "unknown_field", "unknown_field",
                         "share", "cycle", "deep_chain", "deep_nest", "comma_list", "string", "header"])
        nodes = _node_starts(pieces)
        if op == "num_extreme":
            nums = [i for i, p in enumerate(pieces) if NUMBER_RE.match(p[1])]
            for i in rng.sample(nums, min(len(nums), rng.choice([1, 1, 2, 5]))):
                pieces[i][1] = rng.choice(EXTREMES).encode()
        elif op in ("list_shorten", "list_extend"):
            lists = [i for i, p in enumerate(pieces) if p[1] == b"["]
            if not lists:
                continue
            i = rng.choice(lists)
            j = _matching(pieces, i)
            if j is None or j - i < 2:
                continue
            a = rng.randint(i + 1, j - 1)
            b = rng.randint(a, j - 1)
            if op == "list_shorten":
                del pieces[a:b + 1]
            else:
                extra = [list(p) for p in pieces[a:b + 1]] * rng.choice([1, 2, 10, 100])
                if rng.random() < 0.4:
                    extra += [[b" ", b","], [b" ", rng.choice([b"99", b"-1", b"-1", b"2147483647", b"-7"])]]
                pieces[b + 1:b + 1] = extra
        elif op in ("tok_delete", "tok_dup"):
            i = rng.randrange(len(pieces))
            if op == "tok_delete":
                del pieces[i]
            else:
                pieces.insert(i, list(pieces[i]))
        elif op in ("brace_delete", "brace_dup"):
            braces = [i for i, p in enumerate(pieces) if p[1] in (b"{", b"}", b"[", b"]")]
            if braces:
                i = rng.choice(braces)
                if op == "brace_delete":
                    del pieces[i]
                else:
                    pieces.insert(i, list(pieces[i]))
        elif op == "type_swap" and nodes:
            i = rng.choice(nodes)
            old = pieces[i][1]
            pieces[i][1] = rng.choice(NODE_TYPES).encode()
            op += ":" + old.decode(errors="replace") + ">" + pieces[i][1].decode()
        elif op == "unknown_field" and nodes:
            i = rng.choice(nodes)
            field = rng.choice(FIELD_INSERTS)
            pieces.insert(i + 2, [b" ", field.encode()])
            op += ":" + pieces[i][1].decode(errors="replace") + "." + field.split()[0]
        elif op == "share" and len(nodes) >= 2:
            i, k = sorted(rng.sample(nodes, 2))
            j = _matching(pieces, k + 1)
            if j is None or (i < k and _matching(pieces, i + 1) is None):
                continue
            counter[0] += 1
            name = b"S%d" % counter[0]
            del pieces[k:j + 1]
            pieces.insert(k, [b" ", b"USE " + name])
            pieces.insert(i, [b" ", b"DEF " + name])
        elif op == "cycle":
            groups = [i for i in nodes if pieces[i][1] in (b"Separator", b"Group", b"Switch", b"LOD",
                                                            b"TransformSeparator", b"Array", b"MultipleCopy")]
            if groups:
                i = rng.choice(groups)
                j = _matching(pieces, i + 1)
                if j is not None:
                    pieces.insert(j, [b" ", b"USE CYC"])
                    pieces.insert(i, [b" ", b"DEF CYC"])
        elif op == "deep_chain":
            depth = rng.randint(8, 26)
            leaf = rng.choice(["Cube {}", "Sphere {}", "Text3 { string \"x\" }", "Cone {}",
                               "Coordinate3 { point [ 0 0 0, 1 0 0, 0 1 0 ] } FaceSet {}"])
            parent = rng.choice(["Separator", "Group", "Switch { whichChild -3 ", "Array { numElements1 2 ",
                                 "LOD { range [ 1 ] ", "TransformSeparator"])
            opening = parent if "{" in parent else parent + " {"
            text = " DEF C0 Separator { %s }" % leaf
            for d in range(1, depth):
                text += " DEF C%d %s USE C%d Translation { translation 1 0 0 } USE C%d }" % (d, opening, d - 1, d - 1)
            pieces.append([b"\n", text.encode()])
            op += ":%d" % depth
        elif op == "deep_nest":
            depth = rng.choice([500, 990, 1001, 1199, 1201, 5000])
            kind = rng.choice(["Separator {", "Group {", "Switch { whichChild 0", "ShapeKit { shape Separator {"])
            closing = " }" * (kind.count("{"))
            pieces.append([b"\n", ((kind + " ") * depth + "Cube {}" + closing * depth).encode()])
            op += ":%d" % depth
        elif op == "comma_list":
            for k in range(1, len(pieces)):
                if pieces[k - 1][1] == b"," or pieces[k][1] == b",":
                    pieces[k][0] = b""
        elif op == "string":
            strings = [i for i, p in enumerate(pieces) if p[1].startswith(b'"')]
            if strings:
                i = rng.choice(strings)
                pieces[i][1] = rng.choice([b'"' + b"x" * 70000 + b'"', b'"/dev/zero"', b'"."', b'"/proc/self/fd/0"',
                                           b'"missing.iv"', b'""', b'"img.png"', b'"inc_b.iv"', b'"\\"',
                                           b'"' + "\u00e9\u4e2d".encode() * 40 + b'"'])
        elif op == "header":
            head = rng.choice([b"#VRML V1.0 ascii\n", b"#VRML V2.0 utf8\n", b"#Inventor V1.0 ascii\n",
                               b"#Inventor V2.0 ascii\n", b"#Inventor V2.1 binary\n", b"#X3D V3.0 utf8\n", b""])
        else:
            continue
        notes.append(op)
    return untokenize(head, pieces, tail), "grammar:" + "+".join(notes)


# --- binary -------------------------------------------------------------------

INT_EXTREMES = [0, -1, -2, 1, 2 ** 31 - 1, -2 ** 31, 2 ** 24, 2 ** 28, 65535, 1000000]


def binary_mutate(rng, data):
    data = bytearray(data)
    notes = []
    for _ in range(rng.randint(1, 3)):
        if rng.random() < 0.5 and len(data) > 8:
            # Coin's binary words are 4-byte aligned and big-endian: counts and lengths live there.
            a = rng.randrange(len(data) // 4) * 4
            data[a:a + 4] = struct.pack(">i", rng.choice(INT_EXTREMES))
            notes.append("int_extreme")
        else:
            mutated, note = byte_mutate(rng, bytes(data), ops=1)
            data = bytearray(mutated)
            notes.append(note[5:])
    return bytes(data), "binary:" + "+".join(notes)


def compress(rng, data):
    kind = rng.choice(["gzip", "bzip2"])
    packed = gzip.compress(data, mtime=0) if kind == "gzip" else bz2.compress(data)
    note = kind
    if rng.random() < 0.25:
        packed, extra = byte_mutate(rng, packed, ops=1)
        note += "+stream_" + extra[5:]
    return packed, note


# --- images -------------------------------------------------------------------

def image_case(rng):
    """Returns (image_bytes, extension, note)."""
    kind = rng.choice(["png", "png", "png", "gif", "gif", "bmp", "rgb", "jpg"])
    size = rng.choice([1, 2, 4, 16, 64])
    if kind == "png":
        data = seeds.png_bytes(size, size, ancillary=rng.random() < 0.8)
    elif kind == "gif":
        data = seeds.gif_bytes(size, size)
    elif kind == "bmp":
        data = seeds.bmp_bytes(size, size)
    elif kind == "rgb":
        data = seeds.sgi_bytes(size, size)
    else:
        data = JPEG_SEED[0]
    data = bytearray(data)
    op = rng.choice(["cut", "cut", "flip", "dims", "byte"])
    if op == "cut":
        data = data[:rng.randrange(1, len(data))]
    elif op == "flip":
        for _ in range(rng.randint(1, 6)):
            a = rng.randrange(len(data))
            data[a] ^= 1 << rng.randrange(8)
    elif op == "dims":
        big = rng.choice([0, 1, 16384, 16385, 30000, 65535, 2 ** 31 - 1, 2 ** 32 - 1])
        if kind == "png":
            data[16:20] = struct.pack(">I", big & 0xFFFFFFFF)
        elif kind == "gif":
            at = rng.choice([6, 8, 786, 788])  # screen size, or the image descriptor's
            data[at:at + 2] = struct.pack("<H", big & 0xFFFF)
        elif kind == "bmp":
            at = rng.choice([18, 22])
            data[at:at + 4] = struct.pack("<i", rng.choice([-big, big]) if big < 2 ** 31 else -1)
        elif kind == "rgb":
            at = rng.choice([6, 8, 10])
            data[at:at + 2] = struct.pack(">H", big & 0xFFFF)
        else:
            marker = data.find(b"\xff\xc0")
            if marker > 0:
                data[marker + 5:marker + 9] = struct.pack(">HH", big & 0xFFFF, big & 0xFFFF)
        op += ":%d" % big
    else:
        data = bytearray(byte_mutate(rng, bytes(data))[0])
    ext = kind if rng.random() < 0.9 else rng.choice(["png", "jpg", "gif", "bmp", "rgb", "tga"])
    return bytes(data), ext, "image:%s:%s" % (kind, op)


JPEG_SEED = [b""]


def image_mutate(rng, data):
    """Cuts, byte changes and extreme header values, most of them in the first 64 bytes (where what a
    decoder trusts sits). Returns (bytes, note)."""
    data = bytearray(data)
    notes = []
    for _ in range(rng.randint(1, 3)):
        if not data:
            break
        at = rng.randrange(min(len(data), 64)) if rng.random() < 0.5 else rng.randrange(len(data))
        op = rng.choice(["cut", "set", "edge", "extreme", "erase", "repeat"])
        if op == "cut":
            del data[at:]
        elif op == "set":
            data[at] = rng.randrange(256)
        elif op == "edge":
            data[at] = rng.choice([0, 0xFF])
        elif op == "extreme":
            value = rng.choice([0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF])
            field = struct.pack(rng.choice(["<I", ">I"]), value)
            data[at:at + 4] = field[:len(data) - at]
        elif op == "erase":
            del data[at:at + rng.randint(1, 16)]
        else:
            data[at:at] = data[at:at + rng.randint(1, 32)]
        notes.append(op)
    return bytes(data), "+".join(notes)


# --- compressed scenes that include each other or themselves ----------------

def nested_case(rng, files):
    """Two or three gzip or bzip2 scenes, Inventor text through File or VRML97 through Inline (sometimes
    inside a Switch), each naming another of them or itself; one of them mutated before or after packing.
    Writes them into files and returns (main, note)."""
    vrml = rng.random() < 0.5
    ext = "wrl" if vrml else "iv"
    names = ["case.%s" % ext] + ["n%d.%s" % (i, ext) for i in range(rng.randint(1, 2))]
    shape = ("Shape { geometry Box {} }" if vrml else "Cube {}")
    packing = []
    # Half the cases only name files further down the list, so that an intact chain loads.
    acyclic = rng.random() < 0.5
    for i, name in enumerate(names):
        choices = names[i + 1:] if acyclic else names
        targets = [rng.choice(choices) for _ in range(rng.randint(1, 2))] if choices else []
        if vrml:
            refs = []
            for t in targets:
                inline = 'Inline { url "%s" }' % t
                how = rng.choice(["plain", "switch", "switch_all", "group"])
                if how == "switch":
                    inline = "Switch { whichChoice 0 choice [ %s ] }" % inline
                elif how == "switch_all":
                    inline = "Switch { whichChoice %d choice [ %s %s ] }" % (rng.choice([-1, 0, 1, 2]), shape, inline)
                elif how == "group":
                    inline = "Transform { translation 1 0 0 children [ %s ] }" % inline
                refs.append(inline)
            text = VRML2_HEADER + shape + " " + " ".join(refs) + "\n"
        else:
            refs = []
            for t in targets:
                refs.append(rng.choice(['File { name "%s" }' % t, 'DEF F%d File { name "%s" } USE F%d' % (i, t, i),
                                        'Switch { whichChild -3 File { name "%s" } }' % t,
                                        'WWWInline { name "%s" }' % t]))
            text = IV_HEADER + "Separator { " + shape + " " + " ".join(refs) + " }\n"
        data = text.encode()
        mutate_here = i == 0 and rng.random() < 0.8 or rng.random() < 0.3
        where = "none"
        if mutate_here and rng.random() < 0.6:
            data, note = (grammar_mutate(rng, data) if rng.random() < 0.5 else byte_mutate(rng, data))
            where = "text:" + note
        kind = rng.choice(["gzip", "bzip2", "gzip", "bzip2", "plain"])
        if kind == "gzip":
            data = gzip.compress(data, mtime=0)
        elif kind == "bzip2":
            data = bz2.compress(data)
        if mutate_here and where == "none" and kind != "plain":
            data, note = byte_mutate(rng, data, ops=1)
            where = "stream:" + note[5:]
        files[name] = data
        packing.append("%s>%s%s" % (kind, ",".join(targets), "" if where == "none" else "[%s]" % where))
    return names[0], "nested:%s:%s:%s" % (ext, "chain" if acyclic else "cycle", ";".join(packing))


IV_HEADER = "#Inventor V2.1 ascii\n\n"
VRML2_HEADER = "#VRML V2.0 utf8\n\n"
