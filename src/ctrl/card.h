// The record card of a pick: gathers what the picked node stands for and opens the card
// (render/card.h). Main thread.
#pragma once

struct GVdata;
struct GVnode;

void gvCardForNode(GVdata* data, GVnode* node);
