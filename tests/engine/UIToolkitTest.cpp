// The UI toolkit subset: packages from compiled sources, objects by child name, groups,
// page gears, clicks, the string table, item assets and change reports.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "EngineTestSupport.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIPackageSource.h"
#include "engine/ui/UIPanel.h"

namespace {

using namespace engine::ui;

// Several tests count on the order of the children here: bg is 0, box 1, content 2, ok 3, bar 4,
// onB 5 and icon 6. The group box stands before content and ok, because a child's group has to be
// an earlier child. It starts hidden, so its two members start out not shown, and onB needs page 1
// of tab.
const char* kSource = R"({
  "name": "Main",
  "items": [{"kind": "atlas", "name": "atlas0"}, {"kind": "sound", "name": "click"}],
  "components": [{
    "name": "Home", "width": 640, "height": 1136,
    "controllers": [{"name": "tab", "pages": ["a", "b", "c"]}],
    "children": [
      {"type": "image", "name": "bg", "width": 640, "height": 1136, "src": "atlas0"},
      {"type": "group", "name": "box", "visible": false},
      {"type": "richtext", "name": "content", "text": "hello", "group": "box"},
      {"type": "button", "name": "ok", "title": "OK", "group": "box"},
      {"type": "progress", "name": "bar", "value": 5, "max": 10},
      {"type": "text", "name": "onB", "text": "b only", "showOn": {"controller": "tab", "pages": [1]}},
      {"type": "loader", "name": "icon"}
    ]}]
})";

// Each test adds the packages it needs through Add, which also plays the part of the resource
// loader: it notes what was asked for and answers at once with a fresh object.
class UIToolkitTest : public enginetest::EngineTest {
 protected:
  // Adding a name that is already present gives back the existing package, so a test that wants
  // the source read again has to remove the package first.
  UIPackage& Add(std::string prefix = "Main") {
    return UIPackage::AddPackage(CompileUIPackageSource(kSource), std::move(prefix),
                                 [this](const std::string& name, const std::string& ext, ItemKind kind, PackageItem& item) {
                                   // A request is kept as name, extension and kind in one string,
                                   // for example "Main_atlas0.png:atlas", so one comparison checks
                                   // the prefix, the extension and the kind together.
                                   requests.push_back(name + ext + ":" + ItemKindName(kind));
                                   // Each request replaces the previous object, so the field holds
                                   // the latest one handed out. The fixture's own reference lets a
                                   // test look at the object after its package is gone.
                                   asset = std::make_shared<engine::Object>(name);
                                   item.owner().SetItemAsset(item, asset);
                                 });
  }
  std::vector<std::string> requests;
  std::shared_ptr<engine::Object> asset;
};

TEST_F(UIToolkitTest, ObjectsComeFromTheCompiledComponentWithTheirState) {
  Add();
  auto home = UIPackage::CreateObject("Main", "Home");
  ASSERT_TRUE(home);
  EXPECT_EQ(home->width(), 640);
  ASSERT_TRUE(home->GetChild("content"));
  EXPECT_EQ(home->GetChild("content")->kind(), ObjectKind::RichText);
  EXPECT_EQ(home->GetChild("content")->text(), "hello");
  EXPECT_EQ(home->GetChild("ok")->title(), "OK");
  EXPECT_EQ(home->GetChild("bar")->value(), 5);
  EXPECT_EQ(home->GetChild("bar")->max(), 10);
  // The width from the source is also kept as the initial width, here 640 for bg.
  EXPECT_EQ(home->GetChild("bg")->initWidth(), 640);
  EXPECT_EQ(home->GetChild("missing"), nullptr);
  EXPECT_EQ(home->GetController("tab")->pages().size(), 3u);
  // An unknown component and an unknown package both give null instead of throwing.
  EXPECT_EQ(UIPackage::CreateObject("Main", "Nope"), nullptr);
  EXPECT_EQ(UIPackage::CreateObject("Other", "Home"), nullptr);
}

TEST_F(UIToolkitTest, GroupsAndPagesDecideWhatIsShownAndClickable) {
  Add();
  auto home = UIPackage::CreateObject("Main", "Home");
  int clicks = 0;
  UIObject* ok = home->GetChild("ok");
  ok->SetClickHandler([&] { ++clicks; });
  // The button is not hidden itself; its group box is, and that is enough to make it not shown.
  EXPECT_FALSE(ok->shown());
  EXPECT_FALSE(ok->Click()) << "a button in a hidden group cannot be pressed";
  // Showing the group is the one change between the refused click and the accepted one, so the
  // handler's count of 1 also proves that the first click never reached it.
  home->GetChild("box")->SetVisible(true);
  EXPECT_TRUE(ok->Click());
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(home->GetChild("content")->Click()) << "only buttons are pressed";

  UIObject* onB = home->GetChild("onB");
  EXPECT_FALSE(onB->shown());
  // Page 1 is the one listed in onB's showOn, so selecting it brings the text up.
  home->GetController("tab")->SetSelectedIndex(1);
  EXPECT_TRUE(onB->shown());
  // The three pages have the indices 0 to 2, so 7 leaves the selection at 1.
  home->GetController("tab")->SetSelectedIndex(7);  // outside the pages: ignored
  EXPECT_EQ(home->GetController("tab")->selectedIndex(), 1);
  // The page still matches, yet onB is no longer shown: a hidden parent outweighs the page
  // condition.
  home->SetVisible(false);
  EXPECT_FALSE(onB->shown());
}

TEST_F(UIToolkitTest, PackagesAreListedFoundAndRemovedByName) {
  Add();
  // No loader is given; this package lists no items that could need one.
  UIPackage::AddPackage(CompileUIPackageSource(R"({"name": "Second"})"), "Second", nullptr);
  UIPackage& again = Add();  // the same name: the package already added
  // Comparing addresses shows that the second Add made no new package, and the list below holds
  // Main just once.
  EXPECT_EQ(&again, UIPackage::GetByName("Main"));
  std::vector<std::string> names;
  for (auto* p : UIPackage::GetPackages()) names.push_back(p->name());
  EXPECT_EQ(names, (std::vector<std::string>{"Main", "Second"}));
  UIPackage::RemovePackage("Main");
  EXPECT_EQ(UIPackage::GetByName("Main"), nullptr);
  EXPECT_EQ(UIPackage::GetPackages().size(), 1u);
}

TEST_F(UIToolkitTest, ResourcesAreAskedForWithThePrefixAndReleasedWithThePackage) {
  Add();
  auto home = UIPackage::CreateObject("Main", "Home");
  // The result is dropped; the call is there to show that a second object of the same component
  // does not ask for the atlas again.
  UIPackage::CreateObject("Main", "Home");  // the atlas is held already
  // The sound item click is in the package too but is not asked for when Home is created.
  EXPECT_EQ(requests, (std::vector<std::string>{"Main_atlas0.png:atlas"}));
  ASSERT_TRUE(asset);
  EXPECT_EQ(UIPackage::GetByName("Main")->GetItem("atlas0")->asset(), asset);
  UIPackage::RemovePackage("Main");
  // The fixture still holds a reference, so this checks that removal destroys the object itself
  // and does not merely let go of a pointer.
  EXPECT_TRUE(asset->IsDestroyed());
}

TEST_F(UIToolkitTest, TheStringTableAppliesToPackagesAddedAfterIt) {
  Add();
  // The key of a text is package/component/child. The same kind of key sets the text of content
  // and the title of the button ok.
  UIStrings::LoadXml(R"(<resources><string name="Main/Home/content">bonjour</string>
                        <string name="Main/Home/ok">D'accord</string></resources>)");
  // The package was added before the table was loaded, so its objects keep the source's text.
  EXPECT_EQ(UIPackage::CreateObject("Main", "Home")->GetChild("content")->text(), "hello");
  // Without the removal, Add would return the old package, which was added without the table.
  UIPackage::RemovePackage("Main");
  Add();
  auto home = UIPackage::CreateObject("Main", "Home");
  EXPECT_EQ(home->GetChild("content")->text(), "bonjour");
  EXPECT_EQ(home->GetChild("ok")->title(), "D'accord");
  EXPECT_EQ(home->GetChild("bar")->text(), "");
}

TEST_F(UIToolkitTest, AMalformedStringTableIsRefusedAndTheOldOneStays) {
  UIStrings::LoadXml(R"(<resources><string name="a">x</string></resources>)");
  // Among the refused tables are one cut short, one with another root element and one whose entry
  // has no name.
  for (const char* bad : {"<resources><string name=", "<other/>", "<resources><string>no name</string></resources>", ""}) {
    EXPECT_THROW(UIStrings::LoadXml(bad), std::runtime_error) << bad;
    // Finding the old entry after each failure shows that a refused table does not clear or
    // replace the one in use.
    ASSERT_TRUE(UIStrings::Find("a")) << bad;
  }
}

TEST_F(UIToolkitTest, ChangesAreReportedWithThePathFromTheRoot) {
  Add();
  auto home = UIPackage::CreateObject("Main", "Home");
  // Paths are built from object names, so the new name becomes the first part of each path below.
  home->SetName("Screen");
  UIRoot::AddChild(home);
  std::vector<std::string> seen;
  AddChangeListener([&](const UIChange& c) {
    // A report is flattened to path, kind number, then text and controller name. The new text of
    // content gives "Screen/content:0:new".
    seen.push_back(c.object->Path() + ":" + std::to_string(static_cast<int>(c.kind)) + ":" + c.text + c.controller);
  });
  home->GetChild("content")->SetText("new");
  home->GetChild("content")->SetText("new");  // unchanged: no report
  home->GetChild("box")->SetVisible(true);
  home->GetController("tab")->SetSelectedIndex(2);
  // Showing box reports box alone, not its members content and ok. The page change is reported on
  // Screen, the object that owns the controller tab.
  EXPECT_EQ(seen, (std::vector<std::string>{"Screen/content:0:new", "Screen/box:1:", "Screen:2:tab"}));
  EXPECT_EQ(UIRoot::FindByPath("Screen/ok"), home->GetChild("ok"));
  EXPECT_EQ(UIRoot::FindByPath("Screen/none"), nullptr);
  EXPECT_EQ(UIRoot::FindByPath("Nobody/ok"), nullptr);
}

TEST_F(UIToolkitTest, APanelShowsItsComponentOnTheRootUnderItsObjectsName) {
  Add();
  auto go = engine::GameObject::Create("Panel");
  auto panel = go->AddComponent<UIPanel>("Main", "Home");
  ASSERT_TRUE(panel->ui());
  EXPECT_EQ(UIRoot::FindByPath("Panel/bar"), panel->ui()->GetChild("bar"));
  // The object is looked for after one frame has run, by which time the destroyed panel's
  // component has left the root.
  engine::Destroy(go.get());
  eng().RunFrames(1);
  EXPECT_EQ(UIRoot::FindByPath("Panel"), nullptr);
  // An unknown package still yields a component, but its ui is null.
  auto orphan = engine::GameObject::Create("Orphan")->AddComponent<UIPanel>("Absent", "Home");
  EXPECT_EQ(orphan->ui(), nullptr);
}

TEST_F(UIToolkitTest, DescriptionsSurviveTheByteFormWhole) {
  PackageDesc desc = ParseUIPackageSource(kSource);
  PackageDesc back = ReadPackageDescription(WritePackageDescription(desc));
  ASSERT_EQ(back.items.size(), desc.items.size());
  // Components come after the plain items in the list, so the last item is Home.
  const auto& a = desc.items.back().component.children;
  const auto& b = back.items.back().component.children;
  // The loop indexes both lists by the length of the first, so a difference has to end the test
  // here.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].name, b[i].name);
    EXPECT_EQ(a[i].kind, b[i].kind);
    EXPECT_EQ(a[i].visible, b[i].visible);
    EXPECT_EQ(a[i].group, b[i].group);
    EXPECT_EQ(a[i].gearPages, b[i].gearPages);
    EXPECT_EQ(a[i].text, b[i].text);
  }
}

TEST_F(UIToolkitTest, EveryCutOfADescriptionIsRefusedWithAReason) {
  const std::string bytes = CompileUIPackageSource(kSource);
  // The length runs from 0 to one byte short of the whole, so every proper prefix is tried; the
  // message gives the length that got through.
  for (size_t n = 0; n < bytes.size(); ++n)
    EXPECT_THROW(ReadPackageDescription(std::string_view(bytes).substr(0, n)), DescriptionError) << n;
  // Bytes after the end are refused as well, so a description has to fill its input exactly.
  EXPECT_THROW(ReadPackageDescription(bytes + "x"), DescriptionError);
  std::string wrongVersion = bytes;
  // One byte is changed and the length stays the same, so the refusal cannot come from the size
  // check. The test needs 9 to remain a value the reader does not accept here.
  wrongVersion[4] = 9;
  EXPECT_THROW(ReadPackageDescription(wrongVersion), DescriptionError);
  // Nothing is added from a bad description.
  EXPECT_THROW(UIPackage::AddPackage(bytes.substr(0, 20), "Main", nullptr), DescriptionError);
  EXPECT_TRUE(UIPackage::GetPackages().empty());
}

TEST_F(UIToolkitTest, AGroupMustBeAnEarlierGroup) {
  PackageDesc desc = ParseUIPackageSource(kSource);
  auto& children = desc.items.back().component.children;
  // A group is stored as an index into the same list of children. Child 2 is content, whose proper
  // group is 1, the index of box.
  children[2].group = 4;  // a later child
  EXPECT_THROW(ReadPackageDescription(WritePackageDescription(desc)), DescriptionError);
  children[2].group = 0;  // an image, not a group
  EXPECT_THROW(ReadPackageDescription(WritePackageDescription(desc)), DescriptionError);
}

TEST_F(UIToolkitTest, BadSourcesNameTheirFault) {
  struct Case {
    const char* source;
    // A part of the message that has to appear in the error, so the wording around it may change.
    const char* fragment;
  };
  // The last case asks for page 3 of a controller whose single page has index 0.
  const Case cases[] = {
      {"[1]", "not a JSON object"},
      {R"({})", "\"name\" is missing"},
      {R"({"name": "P", "items": [{"kind": "texture", "name": "x"}]})", "unknown kind \"texture\""},
      {R"({"name": "P", "components": [{"name": "C", "children": [{"type": "knob", "name": "k"}]}]})", "unknown kind"},
      {R"({"name": "P", "components": [{"name": "C", "children": [{"type": "text", "name": "t", "group": "g"}]}]})",
       "no group \"g\""},
      {R"({"name": "P", "components": [{"name": "C", "children": [{"type": "text", "name": "t", "x": "1"}]}]})",
       "\"x\" must be a number"},
      {R"({"name": "P", "components": [{"name": "C", "controllers": [{"name": "c", "pages": ["a"]}],
          "children": [{"type": "text", "name": "t", "showOn": {"controller": "c", "pages": [3]}}]}]})",
       "page numbers"},
  };
  for (const Case& c : cases) {
    try {
      CompileUIPackageSource(c.source);
      // Reached when nothing was thrown. It records the failure without ending the test, so the
      // remaining cases still run.
      ADD_FAILURE() << c.source;
    } catch (const DescriptionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
}

TEST_F(UIToolkitTest, TheDemoUpdateScreenCompiles) {
  std::ifstream in(std::string(GH_SOURCE_DIR) + "/content/demo/bundles/ui/hotupdate/hotupdate_fui/hotupdate_fui.uipkg.json");
  std::stringstream text;
  text << in.rdbuf();
  UIPackage::AddPackage(CompileUIPackageSource(text.str()), "HotUpdate", nullptr);
  auto screen = UIPackage::CreateObject("HotUpdate", "HotUpdateUI");
  ASSERT_TRUE(screen);
  for (const char* child : {"Panel_Message", "RichTextField_Content", "Button_OK", "ProgressBar_Update", "title", "bg"})
    EXPECT_TRUE(screen->GetChild(child)) << child;
  // At least three pages are required, so the screen may gain pages without breaking the test.
  EXPECT_GE(screen->GetController("type")->pages().size(), 3u);
}

}  // namespace
