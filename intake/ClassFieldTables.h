#pragma once
// The library keeps one field table for each built-in node class, shared by
// all its instances. A field declaration on a built-in node in a file
// (`Separator { fields [ SFFloat a ] ... }`) appends the declared field to
// that shared table, at an offset that fits the one node that declared it:
// for every other instance of the class the new entry points at arbitrary
// memory, and every walk of the class's fields (the library's own child
// lists of VRML97 shapes included) reads it.

#include <string>
#include <vector>

class SoNode;

// Keeps a copy of every built-in node class's field table as it is before
// any file is read. Called once by initInventorLibrary (later calls do
// nothing).
void recordClassFieldTables();

// Puts back the recorded field tables that a read has added fields to and
// names their classes (each once); empty when none grew. Built-in nodes do
// nothing with declared fields, so the scene means the same without them.
std::vector<std::string> restoreClassFieldTables();

// How many of the entries of node's field table belong to node: the
// recorded count of its class's table, or all entries for a node with a
// table of its own (extension nodes) or when nothing was recorded.
int ownFieldCount(const SoNode* node);
