#pragma once
// Winding repair of a compact mesh: every triangle whose corners run
// clockwise around its stored face normal gets its second and third corner
// (positions and texture coordinates alike) exchanged, so that afterwards
// (P1 - P0) x (P2 - P0) points to the normal's side. Triangles without a
// usable normal (NIL, past the array, or of squared length 0) and
// degenerate ones (sides parallel within rounding, whatever the model's
// unit) are left alone. The mesh's change count is bumped when a triangle
// turned.

class CompactMesh;

void repairTriangleWinding(CompactMesh& mesh);
