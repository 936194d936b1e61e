// A feature plug-in reduced to what the browser asks of it: its description
// FEATURE_FILE, and the template "<FEATURE_NS>::Thumb" as its one thumbnail
// when the description defines it.
#include "skinui/CtrlFactory.h"
#include "skinui/CtrlGenerators.h"
#include "skinui/Plugin.h"
#include "skinui/PluginSettingEntry.h"
#include "skinui/PluginTable.h"
#include "skinui/TemplateManager.h"

namespace {

const wchar_t* const kThumb = FEATURE_NS L"::Thumb";

class Feature : public UIKit::Plugin {
public:
    Feature() : Plugin(FEATURE_FILE) {}
    bool Activate() override {
        if (!LoadDescriptor()) return false;
        UIKit::CtrlFactory::GetInstance()->AddGenerator(kThumb, UIKit::MakeGenerator<UIKit::ButtonCtrlGenerator>());
        LoadItems();
        return true;
    }
    bool Deactivate() override {
        if (IsValid()) UIKit::CtrlFactory::GetInstance()->RemoveGenerator(kThumb);
        return true;
    }
    void GetSettingEntries(SettingEntries& entries) const override { entries.clear(); }
    Descriptors GetThumbDescriptor() const override {
        Descriptors list;
        auto templates = UIKit::TemplateManager::GetInstance();
        if (templates.IsValid() && templates->Get(kThumb).IsValid()) list.push_back(templates->Get(kThumb));
        return list;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) bool GetPlugin(Toolkit::smart_ptr<UIKit::Plugin>& plugin) {
    plugin = new Feature();
    return plugin.IsValid();
}
