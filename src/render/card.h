// The record card: a picked node's whole record in a HUD panel beside it (every column's name
// and value), the title under the resting cursor, and the count of selected nodes. What a card
// says is gathered by ctrl/card.cpp; the lines are laid out here without GL, then drawn.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct GVdata;
struct GVnode;

constexpr int kGVcardLinesMax = 40;      // field lines before "... N more columns"
constexpr int kGVcardNameChars = 24;     // characters of a column name on a line
constexpr int kGVcardLineChars = 72;     // characters of a line, name and value
constexpr float kGVcardLine = 15.0f;     // pixels a line (the 9 by 15 font)

// A node's title: its record's title when it stands for one, else its tag's visible text (a
// link's text); empty without either. Main thread.
std::string gvNodeTitle(GVdata* data, const GVnode* node);
// UTF-8 as the HUD fonts draw it (Latin-1): line breaks and tabs as spaces, characters past
// Latin-1 as '?', the ellipsis as "...". Invalid bytes are taken as Latin-1 themselves.
std::string gvCardDisplayText(const std::string& utf8);
// At most chars characters, the last three "..." when cut.
std::string gvCardCut(const std::string& display, int chars);
// Opens the card for node id: a heading, a note under it (empty: none) and the fields. Lines
// past kGVcardLinesMax fields become "... N more columns". Main thread.
void gvCardSet(GVdata* data, int node, const std::string& heading, const std::string& note,
               const std::vector<std::pair<std::string, std::string>>& fields);
void gvCardClose(GVdata* data);
bool gvCardOpen(GVdata* data);
// Selected nodes this frame: those the update pass lists (it lists every selected node).
long long gvSelectedCount(GVdata* data);

// HUD pass (not in the pick pass): the card, the hover title and the "N selected" line.
void gvDrawCard(GVdata* data);
void gvDrawHoverTitle(GVdata* data);
void gvDrawSelectedCount(GVdata* data);
