#pragma once
// The child lists of both viewers' scene graphs: each node holds its first child, each child its
// next sibling, in insertion order. Over either edition's node type.

#include <cstdint>

// What a node of either edition's scene graph is.
enum NodeKind : int32_t {
  kRootNodeKind = 1,
  kModelInstanceKind = 2,
  kCameraNodeKind = 3,
};

// Links child at the end of parent's list and sets its parent; the child's own next sibling is
// left as it is (a new node has none).
template <class Node>
void linkAtEnd(Node* parent, Node* child) {
  Node** link = &parent->firstChild;
  while (*link) link = &(*link)->nextSibling;
  *link = child;
  child->parent = parent;
}

// Takes child out of parent's list when it is there; its parent and next sibling are left as
// they were.
template <class Node>
void unlinkFromList(Node* parent, Node* child) {
  for (Node** link = &parent->firstChild; *link; link = &(*link)->nextSibling) {
    if (*link == child) {
      *link = child->nextSibling;
      return;
    }
  }
}

// Deletes a node's children in list order. Each child takes itself out of the list as it goes,
// so its successor is read first.
template <class Node>
void deleteChildren(Node* node) {
  Node* child = node->firstChild;
  while (child) {
    Node* next = child->nextSibling;
    delete child;
    child = next;
  }
}
