#include "scene/TextTriangleCorrection.h"

#include <cmath>

#include <Inventor/SbLinear.h>
#include <Inventor/SbString.h>
#include <Inventor/VRMLnodes/SoVRMLFontStyle.h>
#include <Inventor/VRMLnodes/SoVRMLText.h>
#include <Inventor/elements/SoFontSizeElement.h>
#include <Inventor/elements/SoModelMatrixElement.h>
#include <Inventor/elements/SoProfileElement.h>
#include <Inventor/elements/SoTextureMatrixElement.h>
#include <Inventor/misc/SoState.h>
#include <Inventor/nodes/SoText3.h>

TextTriangleCorrection::TextTriangleCorrection(SoCallbackAction& action)
{
    action.addPreCallback(SoText3::getClassTypeId(), &TextTriangleCorrection::beforeText3, this);
    action.addPostCallback(SoText3::getClassTypeId(), &TextTriangleCorrection::after, this);
    action.addPreCallback(SoVRMLText::getClassTypeId(), &TextTriangleCorrection::beforeVrmlText, this);
    action.addPostCallback(SoVRMLText::getClassTypeId(), &TextTriangleCorrection::after, this);
}

// The traversal multiplies the extruded sides' outline by the font size
// twice, where the drawing and the front and back faces apply it once; with
// a profile the sides are built at the right size. At size 1 the two agree,
// and the text drawn at size s is the text at size 1 scaled by s in its
// plane about the node's origin: outlines, advances, kerning, justification
// and line spacing all grow with the size, the extrusion depth of 1 does
// not. So the node is traversed at size 1 under that scale. Its texture
// coordinates are those of size 1 already, its normals keep their
// directions under the scale.
SoCallbackAction::Response TextTriangleCorrection::beforeText3(void* self, SoCallbackAction* action,
                                                               const SoNode* node)
{
    const SoText3* text = static_cast<const SoText3*>(node);
    SoState* state = action->getState();
    if (!(text->parts.getValue() & SoText3::SIDES)) return SoCallbackAction::CONTINUE;
    if (SoProfileElement::get(state).getLength() > 0) return SoCallbackAction::CONTINUE;
    const float size = SoFontSizeElement::get(state);
    if (!std::isfinite(size) || size == 1.0f) return SoCallbackAction::CONTINUE;
    state->push();
    SoFontSizeElement::set(state, 1.0f);
    SoModelMatrixElement::scaleBy(state, const_cast<SoNode*>(node), SbVec3f(size, size, 1.0f));
    static_cast<TextTriangleCorrection*>(self)->myPushed = true;
    return SoCallbackAction::CONTINUE;
}

// Horizontal text centred on the minor axis: the drawing puts line i at
// -(n * spacing) / 2 + i * spacing, the traversal at
// i * spacing + (n - 1) * spacing / 2. The difference is the same for every
// line, so the node is traversed under that shift, and its texture
// coordinates (position / size) under the matching one.
SoCallbackAction::Response TextTriangleCorrection::beforeVrmlText(void* self, SoCallbackAction* action,
                                                                  const SoNode* node)
{
    const SoVRMLText* text = static_cast<const SoVRMLText*>(node);
    const SoNode* style = text->fontStyle.getValue();
    if (!style || !style->isOfType(SoVRMLFontStyle::getClassTypeId())) return SoCallbackAction::CONTINUE;
    const SoVRMLFontStyle* fontStyle = static_cast<const SoVRMLFontStyle*>(style);
    if (!fontStyle->horizontal.getValue() || fontStyle->justify.getNum() < 2 ||
        fontStyle->justify[1] != SbString("MIDDLE"))
        return SoCallbackAction::CONTINUE;
    const int lines = text->string.getNum();
    const float size = fontStyle->size.getValue();
    const float spacing = fontStyle->spacing.getValue() * size;
    const float drawnFirstLine = -(spacing * float(lines)) / 2;
    const float deliveredFirstLine = (float(lines - 1) * spacing) * 0.5f;
    const float shift = drawnFirstLine - deliveredFirstLine;
    if (!std::isfinite(shift) || shift == 0.0f) return SoCallbackAction::CONTINUE;
    SoState* state = action->getState();
    state->push();
    SoNode* editor = const_cast<SoNode*>(node);
    SoModelMatrixElement::translateBy(state, editor, SbVec3f(0.0f, shift, 0.0f));
    if (size != 0.0f && std::isfinite(shift / size))
        SoTextureMatrixElement::translateBy(state, editor, SbVec3f(0.0f, shift / size, 0.0f));
    static_cast<TextTriangleCorrection*>(self)->myPushed = true;
    return SoCallbackAction::CONTINUE;
}

SoCallbackAction::Response TextTriangleCorrection::after(void* self, SoCallbackAction* action, const SoNode*)
{
    TextTriangleCorrection* correction = static_cast<TextTriangleCorrection*>(self);
    if (correction->myPushed) {
        action->getState()->pop();
        correction->myPushed = false;
    }
    return SoCallbackAction::CONTINUE;
}
