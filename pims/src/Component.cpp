/*
 * Implements the tree nodes and their ownership: a folder destroys its children, and a node
 * destroys its items only when they are marked as owned keys.
 */
#include "pims/PimKeys.h"
#include "pims/PimModel.h"

namespace Pims {

Component::Component(const TStringW& name, PimVersion::Pim) : m_name(name), m_componentType(ComponentFolder) {}

Component::~Component() { ItemsClear(); }

// The base ignores the child, so ownership stays with the caller.
void Component::Add(Component*) {}

void Component::AddItem(void* item) {
    if (item != nullptr) m_items.push_back(item);
}

void Component::AddItem(BaseKey* key) { AddItem(static_cast<void*>(key)); }

void Component::ItemsClear() {
    // The type is read now, not when an item was added, so changing it changes the fate of the
    // whole list.
    if (m_folderItemsType != OwnedKeyItems) return;
    for (void* item : m_items) delete static_cast<BaseKey*>(item);
    m_items.clear();
}

Item::Item(const TStringW& name, PimVersion::Pim pim) : Component(name, pim) { m_componentType = ComponentItem; }

Composite::Composite(const TStringW& name, PimVersion::Pim pim) : Component(name, pim) {
    m_componentType = ComponentFolder;
}

Composite::~Composite() { ClearAll(); }

void Composite::Add(Component* child) { m_children.push_back(child); }

void Composite::Clear(Composite* folder) {
    if (folder == nullptr) return;
    // Detach the list first: a child's destructor must not see its siblings'
    // pointers again through this folder.
    std::vector<Component*> children;
    children.swap(folder->m_children);
    for (Component* child : children) delete child;
}

size_t Composite::ClearAll() {
    Clear(this);
    return m_children.size();
}

}  // namespace Pims
