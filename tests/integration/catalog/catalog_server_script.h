// A catalog server for the store's tests on the scripted HTTPS server: serves a catalog that the
// test may change between passes, answers single collections with faults, and can hold a
// request until the test lets it go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_model.h"
#include "lumora/build_config.h"
#include "support/scripted_server.h"
#include "unit/catalog/catalog_fixture.h"

namespace lumora::test {

// A request parked by the script until Release (or the script's end).
class Gate {
 public:
  void Arrive() {
    std::unique_lock<std::mutex> guard(mutex_);
    arrived_ = true;
    changed_.notify_all();
    changed_.wait(guard, [this] { return released_; });
  }
  bool WaitArrived(std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> guard(mutex_);
    return changed_.wait_for(guard, limit, [this] { return arrived_; });
  }
  bool Released() {
    std::lock_guard<std::mutex> guard(mutex_);
    return released_;
  }
  void Release() {
    std::lock_guard<std::mutex> guard(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool arrived_ = false;
  bool released_ = false;
};

struct CollectionFault {
  int status = 200;      // 404, 500, ...
  int headerDelayMs = 0;
  Gate* gate = nullptr;  // hold the request here first
};

class CatalogServerScript {
 public:
  // Call before the server starts.
  void Install(ScriptedServer& server) {
    server.Route(build_config::kCatalogPath, [this](const ScriptedRequest& request) { return List(request); });
    server.Route(std::string(build_config::kCatalogPath) + "/", [this](const ScriptedRequest& request) {
      return Guide(request);
    });
  }

  void Serve(const CatalogSnapshot& catalog) {
    std::lock_guard<std::mutex> guard(mutex_);
    catalog_ = catalog;
  }
  void Fault(const std::string& collection, CollectionFault fault) {
    std::lock_guard<std::mutex> guard(mutex_);
    faults_[collection] = fault;
  }
  void ClearFaults() {
    std::lock_guard<std::mutex> guard(mutex_);
    faults_.clear();
  }
  void HoldList(Gate* gate) {
    std::lock_guard<std::mutex> guard(mutex_);
    listGate_ = gate;
  }
  // Guide documents by "<collection>/<slug>"; others get 404.
  void ServeGuide(const std::string& collection, const std::string& slug, const std::vector<std::uint32_t>& parts,
                  Gate* gate = nullptr, int status = 200) {
    std::lock_guard<std::mutex> guard(mutex_);
    guides_[collection + "/" + slug] = {GuideDocument(collection, slug, parts), gate, status};
  }
  void ServeGuideText(const std::string& collection, const std::string& slug, std::string text) {
    std::lock_guard<std::mutex> guard(mutex_);
    guides_[collection + "/" + slug] = {std::move(text), nullptr, 200};
  }
  // Runs in the list handler: e.g. to look at the cache file when the first request comes.
  void OnList(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(mutex_);
    onList_ = std::move(hook);
  }

  // "" for the collection list, else the collection id, in arrival order.
  std::vector<std::string> Asked() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return asked_;
  }
  void ClearAsked() {
    std::lock_guard<std::mutex> guard(mutex_);
    asked_.clear();
  }

 private:
  struct GuideAnswer {
    std::string text;
    Gate* gate = nullptr;
    int status = 200;
  };

  static ScriptedResponse Json(std::string body, int status = 200) {
    ScriptedResponse response;
    response.status = status;
    response.headers.push_back({"Content-Type", "application/json; charset=utf-8"});
    response.body = std::move(body);
    return response;
  }

  ScriptedResponse List(const ScriptedRequest& request) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (request.query == "topic=bilibili") {
      asked_.push_back("");
      Gate* gate = listGate_;
      const std::function<void()> hook = onList_;
      guard.unlock();
      // The hook may serve another catalog; this answer is already from it.
      if (hook) hook();
      guard.lock();
      const std::string body = CategoriesDocument(catalog_.categories);
      guard.unlock();
      if (gate) gate->Arrive();
      return Json(body);
    }
    constexpr std::string_view kCategory = "category=";
    if (request.query.rfind(kCategory, 0) != 0) return Json("{}", 400);
    const std::string id = request.query.substr(kCategory.size());
    asked_.push_back(id);
    CollectionFault fault;
    if (auto found = faults_.find(id); found != faults_.end()) fault = found->second;
    auto entries = catalog_.entries.find(id);
    const bool known = entries != catalog_.entries.end();
    const std::string body = known ? EntriesDocument(id, entries->second) : std::string("{}");
    guard.unlock();
    if (fault.gate) fault.gate->Arrive();
    ScriptedResponse response = Json(body, known ? fault.status : 404);
    response.headerDelayMs = fault.headerDelayMs;
    return response;
  }

  ScriptedResponse Guide(const ScriptedRequest& request) {
    const std::string key = request.path.substr(std::string(build_config::kCatalogPath).size() + 1);
    std::unique_lock<std::mutex> guard(mutex_);
    auto found = guides_.find(key);
    if (found == guides_.end()) return Json("{}", 404);
    const GuideAnswer answer = found->second;
    guard.unlock();
    if (answer.gate) answer.gate->Arrive();
    return Json(answer.text, answer.status);
  }

  mutable std::mutex mutex_;
  CatalogSnapshot catalog_;
  std::map<std::string, CollectionFault> faults_;
  std::map<std::string, GuideAnswer> guides_;
  Gate* listGate_ = nullptr;
  std::function<void()> onList_;
  std::vector<std::string> asked_;
};

}  // namespace lumora::test
