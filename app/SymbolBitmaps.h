#pragma once

class CBitmapRegistry;

// Registers the symbols the network draws as bitmaps (signals, message signs and other control
// devices, toll marks, each also selected where the drawing asks for it) under the resource ids
// the drawing names (network/draw/DrawSupport.h). The pictures are resources of the program.
void LoadSymbolBitmaps(CBitmapRegistry& registry);
