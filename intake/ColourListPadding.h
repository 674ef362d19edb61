#pragma once
// Colour lists made long enough for the shapes that read them.
//
// A shape binding materials per face, part or vertex may have fewer colours
// in force than it reads, or material indices past them. The triangle feed
// clamps each index to the colours present, but Coin's drawing reads the
// colour list without bounds checks. Padding gives the drawn graph the
// feed's colours: material indices past the colours are clamped in the
// shape, and colour lists a shape reads past repeat their last colour up to
// the count read (the feed's clamp gives that colour to those indices).
// Only diffuse colours and transparencies are lists in Coin's state; the
// other material values are taken from the first entry.

class SoNode;

// Pads the colour lists below root. Call after the shape checks passed.
void padColourLists(SoNode* root);
