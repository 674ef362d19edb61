#pragma once
// The library's triangle traversal places some text where its drawing does
// not: the extruded sides of Text3 get the font size applied twice (a glyph
// of size 10 comes out ten times too large), and VRML97 Text centred on its
// minor axis is shifted by several lines. Around each such node this puts
// the traversal's state right, so that every triangle callback receives the
// drawn triangles; all other nodes pass untouched and the triangle callbacks
// themselves stay as they are.

#include <Inventor/actions/SoCallbackAction.h>

class SoNode;

class TextTriangleCorrection {
public:
    // Adds the node callbacks to the action; keep the object until the
    // action's apply has returned.
    explicit TextTriangleCorrection(SoCallbackAction& action);
    TextTriangleCorrection(const TextTriangleCorrection&) = delete;
    TextTriangleCorrection& operator=(const TextTriangleCorrection&) = delete;

private:
    static SoCallbackAction::Response beforeText3(void* self, SoCallbackAction* action, const SoNode* node);
    static SoCallbackAction::Response beforeVrmlText(void* self, SoCallbackAction* action, const SoNode* node);
    static SoCallbackAction::Response after(void* self, SoCallbackAction* action, const SoNode* node);

    // Text nodes have no children, so a node's before and after come in
    // pairs with nothing between them: one flag says whether to pop.
    bool myPushed = false;
};
