/*
 * Defines the shared atlas pointer, which stays null until something assigns it.
 */
#include "core/AtlasImage.h"

RefPointer<Image> gAtlasImage;
