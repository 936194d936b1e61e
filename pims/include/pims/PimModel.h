#pragma once

#include <vector>

#include "toolkit/SmartPtr.h"
#include "toolkit/TString.h"

namespace Pims {

class BaseKey;

namespace PimVersion {
// The store a node belongs to; passed to the constructors, not kept.
enum Pim { Unknown = 0, Notes = 2, Vista = 4, MacOS = 5 };
}  // namespace PimVersion

enum ComponentType { ComponentFolder = 0, ComponentItem = 1 };

// Items of a node whose folder items type is this value are owned keys.
const int OwnedKeyItems = 1;

// A node of the tree: a folder (Composite) or an entry (Item).
class Component {
public:
    Component(const TStringW& name, PimVersion::Pim pim);
    // Virtual so that a node is always destroyed as the class it was made as,
    // whatever its has-child flag says.
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    virtual void Add(Component* child);

    const TStringW& GetName() const { return m_name; }
    void SetItemKey(void* key) { m_itemKey = key; }
    void* GetItemKey() const { return m_itemKey; }
    void SetObjectType(int type) { m_objectType = type; }
    int GetObjectType() const { return m_objectType; }
    void SetFolderItemsType(int type) { m_folderItemsType = type; }
    int GetFolderItemsType() const { return m_folderItemsType; }
    void SetHasChild(bool hasChild) { m_hasChild = hasChild; }
    bool GetHasChild() const { return m_hasChild; }
    void SetComponentType(int type) { m_componentType = type; }
    int GetComponentType() const { return m_componentType; }

    // A null item is ignored.
    void AddItem(void* item);
    // Keys go in through their base so that an owned key can be destroyed
    // through it (see ItemsClear).
    void AddItem(BaseKey* key);
    const std::vector<void*>& GetItems() const { return m_items; }
    // With the folder items type OwnedKeyItems the items are Pims::BaseKey
    // objects owned by the node: they are destroyed and the list emptied.
    // Other items belong to the caller and stay.
    void ItemsClear();

private:
    TStringW m_name;
    void* m_itemKey = nullptr;
    int m_objectType = 0;
    int m_folderItemsType = 0;
    bool m_hasChild = false;
    std::vector<void*> m_items;

protected:
    int m_componentType;
};

class Item : public Component {
public:
    Item(const TStringW& name, PimVersion::Pim pim);
};

class Composite : public Component {
public:
    Composite(const TStringW& name, PimVersion::Pim pim);
    // The children are owned: destroying a folder destroys its subtree.
    ~Composite() override;

    void Add(Component* child) override;
    std::vector<Component*>& GetChild() { return m_children; }
    void SetCanWrite(bool canWrite) { m_canWrite = canWrite; }
    bool GetCanWrite() const { return m_canWrite; }

    // Destroys every descendant of the folder, not the folder itself, and
    // empties its children list.
    static void Clear(Composite* folder);
    // Clear on this folder; returns the size of the children list (0).
    size_t ClearAll();

private:
    std::vector<Component*> m_children;
    bool m_canWrite = false;
};

// The tree under one root folder named "root".
class Folders {
public:
    Folders();
    ~Folders();
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    Toolkit::smart_ptr<Composite>& GetRoot() { return m_root; }

    Composite* AddFolder(const TStringW& name, void* key, int objectType, bool canWrite, PimVersion::Pim pim);
    // Without a parent the new node belongs to no tree: the caller owns it.
    Composite* AddSubFolder(const TStringW& name, Composite* parent, void* key, int objectType,
                            PimVersion::Pim pim, int folderItemsType);
    Composite* AddSubFolderEx(const TStringW& name, Composite* parent, void* key, int objectType, bool canWrite,
                              PimVersion::Pim pim, int folderItemsType);
    Item* AddItem(const TStringW& name, Composite* parent, void* key, int objectType, PimVersion::Pim pim,
                  int folderItemsType);
    void Clear();

private:
    Toolkit::smart_ptr<Composite> m_root;
};

class CommonPimsAdapter {
public:
    // Up to two hexadecimal digits of a byte string; any other byte counts as
    // the digit 0, and a one-digit text gives that digit times 16.
    static int HexaToInt(const char* text);
};

}  // namespace Pims
