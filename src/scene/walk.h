// The one walk over node trees: which child slots are met, in which order, and when a damaged
// tree stops the walk. Every pass over a subtree goes through gvWalk, so these rules live here.
//
// Which slots: an empty slot is passed over. A link (type 7) sits in the child arrays of both
// its ends; it is met once, from end A (its parent), and never from end B. A link's element 0
// is its far end, not a child: a link is a leaf. So is a node without a child array.
// Nothing else is filtered here; a caller that prunes (hidden, unselected) does so in pre.
// Flags change the rule:
//   kGVwalkNoLinks    links are not met at all.
//   kGVwalkLinkEnds   a link is met from both its ends (a leaf still); pre tells the two apart
//                     by link->parent == holder. For the passes that must hear of every link a
//                     tree touches: the drawing queues each link from both ends, the pick hash
//                     gives up on a tree that touches one, the release unlinks them.
//   kGVwalkTake       the walk empties the tree as it goes (the release): children are met
//                     from the last slot to the first, and each slot is taken out of its
//                     holder's array (nulled, the count lowered) before pre sees it. Counts are
//                     read afresh at every step, so pre may take a met link out of other arrays.
//                     A node met again (a damaged tree) is for pre to prune: the walk cannot
//                     tell it from a sound one once slots are gone.
//
// Order: depth first, children in child-array order (last first with kGVwalkTake); pre on
// meeting a node (the top included, with a null holder), post after its children. A leaf is
// never pushed, so the stack holds only the path of inner nodes.
//
// Guard: a sound tree is never deeper than a scene holds nodes, and meets no node twice; a
// child array pointing back up makes an endless path. The walk stops with kGVwalkLoop when the
// path grows past kGVnodeMax or more than 2 * kGVnodeMax slots were met (a link met from both
// ends counts twice, and a scene holds fewer links than nodes).
//
// The stack is the caller's (GVwalkStack): kept between calls it makes a walk allocation free
// once grown to the deepest tree. Main thread or one owner at a time; no recursion.
#pragma once

#include "core/constants.h"
#include "scene/node.h"
#include "scene/walkstack.h"

enum GVwalkStep {
  kGVwalkEnter,  // go on below this node (post follows)
  kGVwalkPrune,  // neither its children nor post
  kGVwalkStop,   // end the walk now
};

enum GVwalkEnd {
  kGVwalkDone,
  kGVwalkStopped,   // pre asked to stop
  kGVwalkLoop,      // the guard above tripped: a damaged tree
  kGVwalkNoMemory,  // the stack could not grow
};

enum : unsigned {
  kGVwalkNoLinks = 1u << 0,   // links are not met
  kGVwalkLinkEnds = 1u << 1,  // links are met from end B too
  kGVwalkTake = 1u << 2,      // each slot is taken out as it is met, last first
};

// Whether child, found in holder's array, is met under the rule above.
inline bool gvWalkMeets(const GVnode* holder, const GVnode* child, unsigned flags) {
  if (!child) return false;
  if (child->type != kGVnodeTypeLink) return true;
  if (flags & kGVwalkNoLinks) return false;
  return (flags & kGVwalkLinkEnds) || child->parent == holder;
}

// Whether the walk goes below n: post follows pre at once for a leaf, which is never pushed.
inline bool gvWalkIsLeaf(const GVnode* n) {
  return n->type == kGVnodeTypeLink || n->child_count <= 0 || !n->child;
}

// The walk below top (top included). pre(node, holder) -> GVwalkStep; post(node, holder).
// holder is the node whose array held node, null for top.
template <typename Pre, typename Post>
GVwalkEnd gvWalk(GVwalkStack& s, GVnode* top, unsigned flags, Pre&& pre, Post&& post) {
  if (!top) return kGVwalkDone;
  GVwalkStep first = pre(top, static_cast<GVnode*>(nullptr));
  if (first == kGVwalkStop) return kGVwalkStopped;
  if (first == kGVwalkPrune) return kGVwalkDone;
  if (gvWalkIsLeaf(top)) {
    post(top, static_cast<GVnode*>(nullptr));
    return kGVwalkDone;
  }
  if (s.max < 1 && !gvWalkStackGrow(s, 1)) return kGVwalkNoMemory;
  GVwalkFrame* st = s.frames;
  int max = s.max;
  int sp = 0;
  st[sp++] = {top, 0};
  long long met = 1;
  constexpr long long kMetMax = 2LL * kGVnodeMax;
  const bool take = (flags & kGVwalkTake) != 0;
  while (sp > 0) {
    GVwalkFrame& f = st[sp - 1];
    GVnode* n = f.node;
    if (take ? n->child_count > 0 : f.next < n->child_count) {
      GVnode* c;
      if (take) {
        c = n->child[--n->child_count];
        n->child[n->child_count] = nullptr;
      } else {
        // Walks wait on memory, not arithmetic: ask for siblings ahead.
        if (f.next + kGVwalkPrefetchAhead < n->child_count) gvWalkPrefetch(n->child[f.next + kGVwalkPrefetchAhead]);
        c = n->child[f.next++];
      }
      if (!gvWalkMeets(n, c, flags)) continue;
      if (++met > kMetMax) return kGVwalkLoop;
      GVwalkStep step = pre(c, n);
      if (step == kGVwalkStop) return kGVwalkStopped;
      if (step == kGVwalkPrune) continue;
      if (gvWalkIsLeaf(c)) {
        post(c, n);
        continue;
      }
      if (sp == max) {
        if (sp >= kGVnodeMax) return kGVwalkLoop;
        if (!gvWalkStackGrow(s, sp + 1)) return kGVwalkNoMemory;
        st = s.frames;
        max = s.max;
      }
      st[sp++] = {c, 0};
    } else {
      --sp;
      post(n, sp > 0 ? st[sp - 1].node : static_cast<GVnode*>(nullptr));
    }
  }
  return kGVwalkDone;
}

// Shorthands: every node after its children, or before them.
template <typename Post>
GVwalkEnd gvWalkPost(GVwalkStack& s, GVnode* top, unsigned flags, Post&& post) {
  return gvWalk(s, top, flags, [](GVnode*, GVnode*) { return kGVwalkEnter; }, post);
}
template <typename Pre>
GVwalkEnd gvWalkPre(GVwalkStack& s, GVnode* top, unsigned flags, Pre&& pre) {
  return gvWalk(s, top, flags, pre, [](GVnode*, GVnode*) {});
}
