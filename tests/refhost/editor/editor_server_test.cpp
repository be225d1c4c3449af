// The editor's web server on an ephemeral loopback port: every bad request
// gets its 4xx and changes nothing (document, file, folder); a good edit
// reaches the instance through the panel and a save keeps the rest of the
// file; only the page's own files are served.
#include "refhost/editor/editor_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/file_text.h"

namespace refhost {
namespace {

namespace fs = std::filesystem;
using J = nlohmann::ordered_json;

// The label's control anywhere in a panel's layout, or null.
J control_named(const J &nodes, const std::string &label) {
  // Depth first, in layout order, and the first match wins. A node with members is a group: it is
  // searched but its own label is not compared, so a group titled like a control does not hide it.
  for (const J &n : nodes) {
    if (n.contains("members")) {
      J f = control_named(n["members"], label);
      if (!f.is_null()) return f;
    } else if (n["label"] == label) {
      return n;
    }
  }
  // Becomes a JSON null, which callers catch with is_object() before they index into the result.
  return nullptr;
}

// A small scene: two surfaces with the shader (one written with its values
// as an object, with comments), a floor without, and a pixel filter.
constexpr const char *kScene = R"({
  "comment": "editor test scene",
  "render": {"width": 48, "height": 32, "samples": 1},
  "camera": {"position": [0, 0, -4], "hfov": 40},
  "lights": [{"name": "Key", "type": "distant", "rotation": [30, 20, 0]}],
  "surfaces": [
    {"name": "Ball", "color": [0.6, 0.3, 0.2], "specular": 0.5,
     "shader": {"server": "ZEL_Vireon", "comment": "kept", "values": [["Specular layer", "Layer-1"], ["Specular gain", 1.0]]}},
    {"name": "Cube", "color": [0.2, 0.4, 0.6],
     "shader": {"server": "ZEL_Vireon", "values": {"Edge width": 0.5}}},
    {"name": "Floor", "color": [0.5, 0.5, 0.5]}
  ],
  "objects": [
    {"name": "Ball", "position": [-0.8, 0, 0], "mesh": {"primitive": "sphere", "radius": 0.6, "segments": [24, 12], "surface": "Ball"}},
    {"name": "Cube", "position": [0.8, 0, 0], "mesh": {"primitive": "box", "size": [0.9, 0.9, 0.9], "surface": "Cube"}},
    {"name": "Floor", "position": [0, -0.7, 0], "mesh": {"primitive": "plane", "size": [6, 6], "surface": "Floor"}}
  ]
})";

// Runs a real session and server over a private copy of kScene. The test thread talks to the
// server by HTTP through client_ and looks at rendered images directly through session_, while
// serving_ is the thread that runs the server.
class EditorServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side apart. A folder left by an earlier
    // process with the same id is removed first.
    dir_ = fs::temp_directory_path() / ("zel_editor_server_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // The scene sits one level below dir_, so a file that escapes to the parent of the scene's
    // folder still lands inside dir_, where folder_files() sees it.
    fs::create_directories(dir_ / "scenes");
    scene_ = dir_ / "scenes" / "edit.json";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // session opens the file.
    std::ofstream(scene_) << kScene;
    EditorOptions o;
    o.scene_path = scene_.string();
    o.module_path = ZEL_MODULE_PATH;
    o.threads = 2;
    session_ = std::make_unique<EditorSession>(o);
    server_ = std::make_unique<EditorServer>(*session_, editor_assets_folder());
    // Binding to port 0 lets the system pick a free port. It happens before the thread starts, so
    // the port is known when the client is made.
    port_ = server_->bind(0);
    serving_ = std::thread([this] { server_->run(); });
    // Polls for at most 500 x 10 ms, about 5 seconds, so a server that does not come up fails the
    // test instead of hanging it.
    for (int i = 0; i < 500 && !server_->running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(server_->running());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    client_->set_read_timeout(30, 0);
  }
  // The order matters. stop() has to come before join(), because the thread is inside run() and
  // join() would otherwise not return. The server was built on a reference to the session, so it
  // is destroyed first, and the folder goes last, when nothing uses it any more.
  void TearDown() override {
    client_.reset();
    session_->end_waits();
    server_->stop();
    serving_.join();
    server_.reset();
    session_.reset();
    fs::remove_all(dir_);
  }

  J post(const std::string &path, const std::string &body, int &status,
         const std::string &type = "application/json") {
    auto r = client_->Post(path.c_str(), body, type.c_str());
    // No response at all, such as a refused connection or a timeout, gives status -1, which no
    // expected status equals.
    if (!r) {
      status = -1;
      return nullptr;
    }
    status = r->status;
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which then
    // fails the callers' is_object() check instead of ending the test with a parse error.
    return J::parse(r->body, nullptr, false);
  }
  uint64_t generation() {
    auto r = client_->Get("/api/panels");
    // 0 stands for a failed request, so callers check for a value above 0 before they rely on it.
    return r && r->status == 200 ? J::parse(r->body)["generation"].get<uint64_t>() : 0;
  }
  // Waits until both views have finished every pass of at least state
  // `g`, and checks that they end at exactly that state.
  void expect_views_finish_at(uint64_t g) {
    // The views are drained one after the other, and each starts from sequence 0, so an image that
    // is already finished counts too.
    for (EditorView view : {EditorView::Preview, EditorView::Scene}) {
      EditorImage img;
      uint64_t seq = 0;
      do {
        // A fatal assertion returns from this helper only, and it requires the helper to return
        // void.
        ASSERT_TRUE(session_->image(view, seq, std::chrono::seconds(60), img));
        // Hands the last sequence number back to the next call, so the loop moves on from the
        // image it has just seen.
        seq = img.seq;
      } while (img.generation < g || img.pass < img.passes);
      // The loop accepts any generation from g upwards, so this is the check that catches a state
      // nobody asked for.
      EXPECT_EQ(img.generation, g);
    }
  }
  std::vector<std::string> folder_files() {
    std::vector<std::string> names;
    for (const auto &e : fs::recursive_directory_iterator(dir_)) names.push_back(e.path().string());
    // Directory iteration has no fixed order. Sorting makes two listings comparable with ==.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_, scene_;
  std::unique_ptr<EditorSession> session_;
  std::unique_ptr<EditorServer> server_;
  std::unique_ptr<httplib::Client> client_;
  std::thread serving_;
  int port_ = 0;
};

TEST_F(EditorServerTest, BadRequestsGetTheirStatusAndChangeNothing) {
  const std::string before = file_text(scene_);
  fs::create_directories(dir_ / "outside");
  // Directory iteration does not follow links by default, so the link is listed as itself, and a
  // file written through it would show up under outside.
  fs::create_directory_symlink(dir_ / "outside", dir_ / "scenes" / "link");
  // Taken after the folder and the link exist, so any difference at the end comes from the
  // requests.
  const std::vector<std::string> files = folder_files();
  const uint64_t g = generation();
  ASSERT_GT(g, 0u);
  // 102400 spaces inside a well-formed JSON string: the body is refused for its length, not for
  // its syntax.
  const std::string big(100 * 1024, ' ');
  // The status tells the kinds of refusal apart: 400 for a body of the wrong form, 404 for a
  // place, control or surface that does not exist, 422 for a value the target cannot take, 403 for
  // a save path outside the rules, 413 for size and 415 for the content type. A new case should
  // follow the same split.
  const struct {
    const char *what;
    const char *path;
    std::string body;
    const char *type;
    int status;
  } cases[] = {
      {"unknown control", "/api/value", R"({"place": "/surfaces/0/shader", "control": "Nope", "value": 1})", "application/json", 404},
      {"unknown layer entry", "/api/value", R"({"place": "/surfaces/0/shader", "control": "Layer-9/Specular gain", "value": 0.5})", "application/json", 404},
      {"no plug-in there", "/api/value", R"({"place": "/surfaces/2/shader", "control": "Specular gain", "value": 0.5})", "application/json", 404},
      {"a place outside the scene", "/api/value", R"({"place": "/../../etc", "control": "Specular gain", "value": 0.5})", "application/json", 404},
      {"above the range", "/api/value", R"({"place": "/surfaces/0/shader", "control": "Specular gain", "value": 7})", "application/json", 422},
      {"below the range", "/api/value", R"({"place": "/surfaces/0/shader", "control": "Layer-2/Specular gain", "value": -0.5})", "application/json", 422},
      {"a key out of range", "/api/value", R"({"place": "/surfaces/1/shader", "control": "Edge width", "value": [[0, 0.5], [1, 9]]})", "application/json", 422},
      {"wrong kind", "/api/value", R"({"place": "/surfaces/0/shader", "control": "Specular gain", "value": "loud"})", "application/json", 422},
      {"no such entry", "/api/value", R"({"place": "/surfaces/0/shader", "control": "Specular mode", "value": "Zzz"})", "application/json", 422},
      {"entry index out of range", "/api/value", R"({"place": "/surfaces/0/shader", "control": "Specular mode", "value": 99})", "application/json", 422},
      {"fields missing", "/api/value", R"({"place": "/surfaces/0/shader", "value": 1})", "application/json", 400},
      {"not an object", "/api/value", R"([1, 2])", "application/json", 400},
      {"malformed JSON", "/api/value", R"({"place": )", "application/json", 400},
      {"not JSON", "/api/value", "place=x", "application/x-www-form-urlencoded", 415},
      {"too large", "/api/value", "{\"x\": \"" + big + "\"}", "application/json", 413},
      {"view: unknown surface", "/api/view", R"({"surface": "Nowhere"})", "application/json", 404},
      {"view: surface without shader", "/api/view", R"({"surface": "Floor"})", "application/json", 404},
      {"view: bad shape", "/api/view", R"({"shape": "torus"})", "application/json", 422},
      {"view: bad width", "/api/view", R"({"width": 100000})", "application/json", 422},
      {"save: parent folder", "/api/save", R"({"path": "../edit.json"})", "application/json", 403},
      {"save: absolute", "/api/save", R"({"path": "/tmp/zel_editor_elsewhere.json"})", "application/json", 403},
      {"save: through ..", "/api/save", R"({"path": "sub/../../x.json"})", "application/json", 403},
      {"save: through a link outside", "/api/save", R"({"path": "link/x.json"})", "application/json", 403},
      {"save: not .json", "/api/save", R"({"path": "x.txt"})", "application/json", 403},
      {"save: path not text", "/api/save", R"({"path": 3})", "application/json", 400},
  };
  // The cases share one server without a reset in between, so a change wrongly accepted in one of
  // them still shows in the checks after the loop.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int status = 0;
    J body = post(c.path, c.body, status, c.type);
    EXPECT_EQ(status, c.status);
    ASSERT_TRUE(body.is_object());
    EXPECT_TRUE(body.contains("error")) << body.dump();
  }
  // A refused request must not count as a new state, or waiting clients would expect images of a
  // change that did not happen.
  EXPECT_EQ(generation(), g);
  EXPECT_EQ(file_text(scene_), before);
  EXPECT_EQ(folder_files(), files);
  // This path lies outside dir_, so the folder listing cannot cover it.
  EXPECT_FALSE(fs::exists("/tmp/zel_editor_elsewhere.json"));
  // The requests stopped passes in flight; none of them is lost: both views
  // still reach their last pass.
  expect_views_finish_at(g);
}

TEST_F(EditorServerTest, ServesOnlyThePageAndAnswersOnlyItsOwnHost) {
  auto page = client_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("/editor.js"), std::string::npos);
  for (const char *path : {"/editor.js", "/editor.css"}) {
    auto r = client_->Get(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << path;
  }
  // Covers plain and percent-encoded climbs out of the folder, the scene file by name, and a page
  // file under a path that is not served. The client or the server may normalise such paths, so
  // any 4xx is accepted rather than one fixed status.
  for (const char *path : {"/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/edit.json", "/index.html/../edit.json",
                           "/api/../edit.json", "/assets/editor.js"}) {
    auto r = client_->Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_GE(r->status, 400) << path;
    EXPECT_LT(r->status, 500) << path;
    // Looks at the content as well as the status: neither the account file nor the scene's own
    // comment text may appear in an error body.
    EXPECT_EQ(r->body.find("root:"), std::string::npos) << path;
    EXPECT_EQ(r->body.find("editor test scene"), std::string::npos) << path;
  }
  auto bad_view = client_->Get("/api/image?view=../x");
  ASSERT_TRUE(bad_view);
  EXPECT_EQ(bad_view->status, 400);
  // A page elsewhere reaching this port through a name of its own.
  httplib::Headers rebound{{"Host", "attacker.example:" + std::to_string(port_)}};
  // The connection still goes to the loopback address and the right port. Only the Host header
  // differs, so the 403 depends on that header alone.
  auto r = client_->Get("/api/panels", rebound);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
}

TEST_F(EditorServerTest, AnEditReachesThePanelThePreviewAndTheSavedFile) {
  int status = 0;
  // The prefix before the slash picks the layer the value belongs to, without changing which layer
  // is selected in the scene file.
  J r = post("/api/value", R"({"place": "/surfaces/0/shader", "control": "Layer-2/Specular gain", "value": 0.8})", status);
  ASSERT_EQ(status, 200) << r.dump();
  const uint64_t g = r["generation"].get<uint64_t>();
  // The panel shows the new value under Layer-2, the old one under Layer-1.
  const J gain = control_named(r["instance"]["layout"], "Specular gain");
  ASSERT_TRUE(gain.is_object());
  // "per" and "values" run in parallel, so index 1 in both is Layer-2. The 1.0 at index 0 is the
  // value kScene sets after selecting Layer-1.
  ASSERT_EQ(gain["per"][1], "Layer-2");
  EXPECT_DOUBLE_EQ(gain["values"][1]["value"].get<double>(), 0.8);
  EXPECT_DOUBLE_EQ(gain["values"][0]["value"].get<double>(), 1.0);

  // The preview shows the new state, coarse first.
  EditorImage img;
  uint64_t seq = 0;
  int first_pass = 0;
  // Bounded, so a preview that keeps sending images without finishing ends in failed checks below
  // instead of an endless loop.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(session_->image(EditorView::Preview, seq, std::chrono::seconds(30), img));
    seq = img.seq;
    // Images of the state before the edit may still arrive, and they say nothing about it.
    if (img.generation < g) continue;
    // 0 means that no image of the new state has been seen yet. The number kept is that of the
    // first one, which must be pass 1: going straight to the finished image would fail.
    if (!first_pass) {
      first_pass = img.pass;
      EXPECT_GE(img.latency_ms, 0.0);
    }
    if (img.pass == img.passes) break;
  }
  EXPECT_EQ(first_pass, 1);
  EXPECT_EQ(img.generation, g);
  EXPECT_EQ(img.width, 256);
  EXPECT_EQ(img.rgba.size(), 256u * 256u * 4u);

  // Saving keeps every other key; the value is where a load finds it.
  r = post("/api/save", "{}", status);
  ASSERT_EQ(status, 200) << r.dump();
  std::ifstream in(scene_);
  const J saved = J::parse(in);
  J expected = J::parse(kScene);
  // The scoped value is appended as a pair of its own. The two pairs already in the list stay,
  // since the unscoped gain belongs to Layer-1.
  expected["surfaces"][0]["shader"]["values"].push_back(J::array({"Layer-2/Specular gain", 0.8}));
  EXPECT_EQ(saved, expected);

  // Saved under another name in the folder, too.
  r = post("/api/save", R"({"path": "copy.json"})", status);
  EXPECT_EQ(status, 200) << r.dump();
  EXPECT_TRUE(fs::exists(dir_ / "scenes" / "copy.json"));
}

TEST_F(EditorServerTest, KeyedEnvelopesShowTheirKeysInPanelUnits) {
  int status = 0;
  // A key is a time, a value and optionally a shape name. The first key has no shape and must come
  // back without one.
  J r = post("/api/value", R"({"place": "/surfaces/1/shader", "control": "Edge width", "value": [[0, 0.1], [2, 0.3, "stepped"]]})", status);
  ASSERT_EQ(status, 200) << r.dump();
  J edge = control_named(r["instance"]["layout"], "Edge width");
  ASSERT_TRUE(edge.is_object());
  EXPECT_EQ(edge["keys"], J::parse(R"([[0.0, 0.1], [2.0, 0.3, "stepped"]])"));
  // An angle's keys are shown in degrees, as they are typed.
  r = post("/api/value", R"({"place": "/surfaces/1/shader", "control": "Diffuse range", "value": [[0, 10], [1, 45]]})", status);
  ASSERT_EQ(status, 200) << r.dump();
  J range = control_named(r["instance"]["layout"], "Diffuse range");
  ASSERT_TRUE(range.is_object());
  ASSERT_EQ(range["keys"].size(), 2u);
  // A tolerance rather than equality, as the angle may pick up rounding in unit conversion on its
  // way to the panel and back.
  EXPECT_NEAR(range["keys"][1][1].get<double>(), 45.0, 1e-9);
  // A constant replaces the keys.
  r = post("/api/value", R"({"place": "/surfaces/1/shader", "control": "Edge width", "value": 0.2})", status);
  ASSERT_EQ(status, 200) << r.dump();
  // The "keys" member must be absent, not merely empty, once the control is constant again.
  EXPECT_FALSE(control_named(r["instance"]["layout"], "Edge width").contains("keys"));
}

TEST_F(EditorServerTest, ConcurrentChangesWhilePassesRunEndInTheLastState) {
  int status = 0;
  uint64_t last = 0;
  // The edits are sent without waiting for images, so a later one can arrive while passes of an
  // earlier one still run. Only the last generation is kept, because intermediate states may be
  // dropped.
  for (double v : {0.1, 0.2, 0.3, 0.4, 0.5}) {
    // The nested braces become a JSON object because each inner list is a pair that starts with a
    // string.
    J r = post("/api/value", J{{"place", "/surfaces/1/shader"}, {"control", "Edge width"}, {"value", v}}.dump(), status);
    ASSERT_EQ(status, 200) << r.dump();
    last = r["generation"].get<uint64_t>();
  }
  // Both views end at the last state, finished.
  expect_views_finish_at(last);
  // Numbers replace their earlier entry: the object form stays, with one
  // "Edge width".
  J r = post("/api/save", "{}", status);
  ASSERT_EQ(status, 200) << r.dump();
  std::ifstream in(scene_);
  EXPECT_EQ(J::parse(in)["surfaces"][1]["shader"]["values"], J::parse(R"({"Edge width": 0.5})"));
}

}  // namespace
}  // namespace refhost
