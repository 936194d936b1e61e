/*
 * Builds and clears the tree: the Add methods create a node, fill it in and hang it under the root
 * or the given parent, which then owns it. The returned pointers are for use only while the tree
 * holds the node.
 */
#include "pims/PimModel.h"

namespace Pims {

Folders::Folders() : m_root(new Composite(L"root", PimVersion::Pim(0))) {}

// Destroys the subtree here, rather than leaving it to the release of the root pointer.
Folders::~Folders() { m_root->ClearAll(); }

Composite* Folders::AddFolder(const TStringW& name, void* key, int objectType, bool canWrite,
                              PimVersion::Pim pim) {
    Composite* folder = new Composite(name, pim);
    folder->SetItemKey(key);
    folder->SetObjectType(objectType);
    folder->SetCanWrite(canWrite);
    // Set even though the folder is still empty; destruction does not depend on it.
    folder->SetHasChild(true);
    m_root->Add(folder);
    return folder;
}

Composite* Folders::AddSubFolder(const TStringW& name, Composite* parent, void* key, int objectType,
                                 PimVersion::Pim pim, int folderItemsType) {
    // A folder made this way is writable.
    return AddSubFolderEx(name, parent, key, objectType, true, pim, folderItemsType);
}

Composite* Folders::AddSubFolderEx(const TStringW& name, Composite* parent, void* key, int objectType,
                                   bool canWrite, PimVersion::Pim pim, int folderItemsType) {
    Composite* folder = new Composite(name, pim);
    folder->SetItemKey(key);
    folder->SetObjectType(objectType);
    folder->SetCanWrite(canWrite);
    folder->SetHasChild(true);
    folder->SetFolderItemsType(folderItemsType);
    if (parent != nullptr) parent->Add(folder);
    return folder;
}

Item* Folders::AddItem(const TStringW& name, Composite* parent, void* key, int objectType, PimVersion::Pim pim,
                       int folderItemsType) {
    Item* item = new Item(name, pim);
    item->SetItemKey(key);
    item->SetObjectType(objectType);
    item->SetFolderItemsType(folderItemsType);
    if (parent != nullptr) parent->Add(item);
    return item;
}

// The root itself stays, so folders can be added again afterwards.
void Folders::Clear() { m_root->ClearAll(); }

}  // namespace Pims
