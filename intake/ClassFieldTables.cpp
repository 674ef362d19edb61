/*
 * Takes a snapshot of the field table of every creatable node class whose instances share one
 * table, then lets callers undo fields a read appended to those shared tables.
 * recordClassFieldTables fills one process-wide Recorded, keyed by each live table's address, with
 * a copy of the table and its class name. restoreClassFieldTables compares each live table with
 * its copy by field count and copies the snapshot back. ownFieldCount looks a node's table up in
 * the same map. The copies hold the tables as they were before any file only if recording runs
 * first.
 */
#include "intake/ClassFieldTables.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include <Inventor/SbName.h>
#include <Inventor/SoType.h>
#include <Inventor/errors/SoDebugError.h>
#include <Inventor/fields/SoFieldData.h>
#include <Inventor/lists/SoTypeList.h>
#include <Inventor/nodes/SoNode.h>

namespace {

struct Recorded {
    std::unordered_map<const SoFieldData*, std::unique_ptr<SoFieldData>> tables;
    std::unordered_map<const SoFieldData*, std::string> classNames;
};

Recorded& recorded()
{
    static Recorded tables;
    return tables;
}

}  // namespace

void recordClassFieldTables()
{
    // The static local runs the lambda on the first call only; later calls see done already set.
    static const bool done = [] {
        Recorded& into = recorded();
        // Some constructors warn of what their nodes lack here (sound); the
        // instances made below are never used, so their warnings are not
        // shown.
        SoErrorCB* const handler = SoDebugError::getHandlerCallback();
        void* const handlerData = SoDebugError::getHandlerData();
        SoDebugError::setHandlerCallback([](const SoError*, void*) {}, nullptr);
        SoTypeList types;
        SoType::getAllDerivedFrom(SoNode::getClassTypeId(), types);
        for (int i = 0; i < types.getLength(); ++i) {
            const SoType type = types[i];
            if (!type.canCreateInstance()) continue;
            // Two instances tell a class's shared table from tables of
            // their own (extension and script nodes), which die with them.
            auto* first = static_cast<SoNode*>(type.createInstance());
            auto* second = static_cast<SoNode*>(type.createInstance());
            if (!first || !second) continue;
            first->ref();
            second->ref();
            const SoFieldData* table = first->getFieldData();
            // A table already recorded under another type keeps that type's name and copy.
            if (table && table == second->getFieldData() && !into.tables.count(table)) {
                into.tables.emplace(table, std::make_unique<SoFieldData>(table));
                into.classNames.emplace(table, type.getName().getString());
            }
            first->unref();
            second->unref();
        }
        SoDebugError::setHandlerCallback(handler, handlerData);
        return true;
    }();
    (void)done;
}

std::vector<std::string> restoreClassFieldTables()
{
    std::vector<std::string> grown;
    const Recorded& from = recorded();
    for (const auto& [table, copy] : from.tables) {
        // A table counts as grown only by its field count; one with the recorded count is left
        // alone.
        if (table->getNumFields() == copy->getNumFields()) continue;
        const_cast<SoFieldData*>(table)->copy(copy.get());
        // Every key of tables was emplaced into classNames beside it, so at() finds it.
        grown.push_back(from.classNames.at(table));
    }
    std::sort(grown.begin(), grown.end());
    return grown;
}

int ownFieldCount(const SoNode* node)
{
    const SoFieldData* table = node->getFieldData();
    if (!table) return 0;
    const Recorded& from = recorded();
    const auto found = from.tables.find(table);
    if (found == from.tables.end()) return table->getNumFields();
    // The min limits a grown shared table to its recorded entries: a recorded 3 with 4 live
    // entries gives 3.
    return std::min(table->getNumFields(), found->second->getNumFields());
}
