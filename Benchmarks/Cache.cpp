// Answers from the URL cache: looked up in memory and on disk beside a map in order of use and a
// bare SQLite table, kept beside bare inserts, and handed over by a session.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <latch>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OmbrixPlatform/Network/URLCache.hpp"
#include "OmbrixPlatform/Network/URLSession.hpp"
#include "OmbrixTesting/ScopedDir.hpp"

namespace ombrix::platform {
namespace {

using testing::ScopedDir;

constexpr int kItems = 2000;
constexpr std::size_t kBodyBytes = 20'000;
constexpr std::int64_t kEnough = 1 << 28;
constexpr int kStep = 7;  // through the items, so that neighbours do not help each other

void check(bool isWell, const char* what) {
  if (isWell) return;
  std::fprintf(stderr, "cache: %s\n", what);
  std::abort();
}

const std::vector<URLRequest>& requests() {
  static const auto& made = *[] {
    auto* all = new std::vector<URLRequest>;
    for (int i = 0; i < kItems; ++i) {
      auto& request = all->emplace_back(
          *URL::parse("https://api.ombrix.test/v1/resorts/" + std::to_string(i) + "?full=1"));
      request.headers = {{"Accept", "application/json"},
                         {"Accept-Language", "en-US, de;q=0.9, *;q=0.8"},
                         {"Authorization", "Bearer 0123456789abcdef0123456789abcdef"}};
    }
    return all;
  }();
  return made;
}

CachedURLResponse answer(int i) {
  const HTTPHeaders headers{{"Content-Type", "application/json"},
                            {"Cache-Control", "max-age=86400"},
                            {"ETag", "\"" + std::to_string(i) + "\""},
                            {"Vary", "Accept-Language"},
                            {"Server", "local"}};
  const auto& url = requests()[static_cast<std::size_t>(i)].url;
  return {std::make_shared<const HTTPURLResponse>(url, 200, headers),
          std::make_shared<const Data>(kBodyBytes, static_cast<std::byte>(i % 251))};
}

std::shared_ptr<URLCache> makeCache(std::int64_t memory, const ScopedDir* dir) {
  return URLCache::make(
      memory, dir == nullptr ? 0 : kEnough,
      dir == nullptr ? std::nullopt : std::optional(URL::fileURL(dir->path().string(), true)));
}

void fill(URLCache& cache) {
  for (int i = 0; i < kItems; ++i) {
    cache.storeCachedResponse(answer(i), requests()[static_cast<std::size_t>(i)]);
    if (i % 100 == 99) cache.flush();  // what waits for a slow disk is bounded
  }
  for (int i = 0; i < kItems; ++i) {
    const auto decided = cache.decide(requests()[static_cast<std::size_t>(i)]);
    check(decided.answer && decided.answer->data->back() == static_cast<std::byte>(i % 251),
          "an answer is not the one that was kept");
  }
}

/// What one would write by hand for memory.
class MapInOrderOfUse {
 public:
  void put(const std::string& key, CachedURLResponse value) {
    const std::lock_guard lock(mutex_);
    order_.push_front({key, std::move(value)});
    byKey_[key] = order_.begin();
  }
  CachedURLResponse get(const std::string& key) {
    const std::lock_guard lock(mutex_);
    const auto found = byKey_.at(key);
    order_.splice(order_.begin(), order_, found);
    return found->second;
  }

 private:
  using Order = std::list<std::pair<std::string, CachedURLResponse>>;
  std::mutex mutex_;
  Order order_;
  std::unordered_map<std::string, Order::iterator> byKey_;
};

/// What one would write by hand for the disk: a table, nothing more.
class BareTable {
 public:
  explicit BareTable(const ScopedDir& dir) {
    check(::sqlite3_open((dir.path() / "bare.db").c_str(), &database_) == SQLITE_OK, "no database");
    execute(
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF;"
        "CREATE TABLE item(key TEXT PRIMARY KEY, head BLOB, data BLOB)");
    ::sqlite3_prepare_v2(database_, "SELECT head, data FROM item WHERE key = ?", -1, &select_,
                         nullptr);
    ::sqlite3_prepare_v2(database_, "INSERT OR REPLACE INTO item VALUES(?, ?, ?)", -1, &insert_,
                         nullptr);
  }
  ~BareTable() {
    ::sqlite3_finalize(select_);
    ::sqlite3_finalize(insert_);
    ::sqlite3_close(database_);
  }
  BareTable(const BareTable&) = delete;
  BareTable& operator=(const BareTable&) = delete;

  void execute(const char* sql) const {
    check(::sqlite3_exec(database_, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
  }
  void put(const std::string& key, const Data& bytes) const {
    const std::string head(300, 'h');
    bind(insert_, key);
    ::sqlite3_bind_blob(insert_, 2, head.data(), static_cast<int>(head.size()), SQLITE_STATIC);
    ::sqlite3_bind_blob(insert_, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    check(::sqlite3_step(insert_) == SQLITE_DONE, "an insert fails");
    ::sqlite3_reset(insert_);
  }
  std::optional<Data> get(const std::string& key) const {
    bind(select_, key);
    std::optional<Data> data;
    if (::sqlite3_step(select_) == SQLITE_ROW) {
      const auto* bytes = static_cast<const std::byte*>(::sqlite3_column_blob(select_, 1));
      data.emplace(bytes, bytes + ::sqlite3_column_bytes(select_, 1));
    }
    ::sqlite3_reset(select_);
    return data;
  }

 private:
  static void bind(sqlite3_stmt* statement, const std::string& key) {
    ::sqlite3_bind_text(statement, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
  }
  sqlite3* database_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

int next(int& i) { return i = (i + kStep) % kItems; }

void decideFrom(benchmark::State& state, URLCache& cache) {
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache.decide(requests()[static_cast<std::size_t>(next(i))]));
  }
}

void memoryOurs(benchmark::State& state) {
  const auto cache = makeCache(kEnough, nullptr);
  fill(*cache);
  decideFrom(state, *cache);
}

void memoryMap(benchmark::State& state) {
  MapInOrderOfUse map;
  const auto& all = requests();
  for (int i = 0; i < kItems; ++i) {
    map.put(all[static_cast<std::size_t>(i)].url.absoluteString(), answer(i));
  }
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.get(all[static_cast<std::size_t>(next(i))].url.absoluteString()));
  }
}

void diskOurs(benchmark::State& state) {
  const ScopedDir dir;
  const auto cache = makeCache(0, &dir);
  fill(*cache);
  decideFrom(state, *cache);
}

void diskTable(benchmark::State& state) {
  const ScopedDir dir;
  const BareTable table(dir);
  const auto& all = requests();
  for (int i = 0; i < kItems; ++i) {
    table.put(all[static_cast<std::size_t>(i)].url.absoluteString(), *answer(i).data);
  }
  int i = 0;
  for (auto _ : state) {
    const auto found = table.get(all[static_cast<std::size_t>(next(i))].url.absoluteString());
    benchmark::DoNotOptimize(found);
  }
}

void missOurs(benchmark::State& state) {
  const ScopedDir dir;
  const auto cache = makeCache(kEnough, &dir);
  fill(*cache);
  URLRequest request(*URL::parse("https://api.ombrix.test/nothing"));
  for (auto _ : state) benchmark::DoNotOptimize(cache->decide(request));
}

void missTable(benchmark::State& state) {
  const ScopedDir dir;
  const BareTable table(dir);
  for (int i = 0; i < kItems; ++i) {
    table.put(requests()[static_cast<std::size_t>(i)].url.absoluteString(), *answer(i).data);
  }
  for (auto _ : state) benchmark::DoNotOptimize(table.get("https://api.ombrix.test/nothing"));
}

/// A request whose answer must not be kept: looked up, and nothing is there to drop.
void noStore(benchmark::State& state, bool isFilled) {
  const ScopedDir dir;
  const auto cache = makeCache(kEnough, &dir);
  if (isFilled) fill(*cache);
  const URLRequest request(*URL::parse("https://api.ombrix.test/nothing"));
  const CachedURLResponse answered{
      std::make_shared<const HTTPURLResponse>(request.url, 200,
                                              HTTPHeaders{{"Cache-Control", "no-store"}}),
      std::make_shared<const Data>(100)};
  for (auto _ : state) {
    benchmark::DoNotOptimize(cache->decide(request));
    benchmark::DoNotOptimize(cache->received(request, Date(), Date(), answered, nullptr));
  }
}

void noStoreEmpty(benchmark::State& state) { noStore(state, false); }
void noStoreFilled(benchmark::State& state) { noStore(state, true); }

constexpr int kStored = 256;

void storeOurs(benchmark::State& state) {
  const ScopedDir dir;
  const auto cache = makeCache(kEnough, &dir);
  std::vector<CachedURLResponse> answers;
  for (int i = 0; i < kStored; ++i) answers.push_back(answer(i));
  for (auto _ : state) {
    for (int i = 0; i < kStored; ++i) {
      cache->storeCachedResponse(answers[static_cast<std::size_t>(i)],
                                 requests()[static_cast<std::size_t>(i)]);
    }
    cache->flush();
  }
  state.SetItemsProcessed(state.iterations() * kStored);
}

void storeTable(benchmark::State& state) {
  const ScopedDir dir;
  const BareTable table(dir);
  std::vector<CachedURLResponse> answers;
  for (int i = 0; i < kStored; ++i) answers.push_back(answer(i));
  for (auto _ : state) {
    table.execute("BEGIN");
    for (int i = 0; i < kStored; ++i) {
      table.put(requests()[static_cast<std::size_t>(i)].url.absoluteString(),
                *answers[static_cast<std::size_t>(i)].data);
    }
    table.execute("COMMIT");
  }
  state.SetItemsProcessed(state.iterations() * kStored);
}

/// A request at a time: the time until its handler runs, thread changes included.
void session(benchmark::State& state, std::int64_t memory, const ScopedDir* dir) {
  auto configuration = URLSessionConfiguration::ephemeral();
  configuration.urlCache = makeCache(memory, dir);
  fill(*configuration.urlCache);
  const auto session = URLSession::make(configuration);
  int i = 0;
  for (auto _ : state) {
    std::latch done(1);
    session
        ->dataTask(requests()[static_cast<std::size_t>(next(i))],
                   [&](const std::optional<Data>& data, const auto&, const auto&) {
                     check(data && data->size() == kBodyBytes, "the session has another answer");
                     done.count_down();
                   })
        ->resume();
    done.wait();
  }
  session->invalidateAndCancel();
}

void sessionMemory(benchmark::State& state) { session(state, kEnough, nullptr); }
void sessionDisk(benchmark::State& state) {
  const ScopedDir dir;
  session(state, 0, &dir);
}

BENCHMARK(memoryOurs)->Name("hit-memory/ours");
BENCHMARK(memoryMap)->Name("hit-memory/map-in-order-of-use");
BENCHMARK(diskOurs)->Name("hit-disk/ours");
BENCHMARK(diskTable)->Name("hit-disk/bare-table");
BENCHMARK(missOurs)->Name("miss/ours");
BENCHMARK(missTable)->Name("miss/bare-table");
BENCHMARK(noStoreEmpty)->Name("no-store-empty/ours");
BENCHMARK(noStoreFilled)->Name("no-store-filled/ours");
BENCHMARK(storeOurs)->Name("store/ours")->UseRealTime();
BENCHMARK(storeTable)->Name("store/bare-table")->UseRealTime();
BENCHMARK(sessionMemory)->Name("session-memory/ours")->UseRealTime();
BENCHMARK(sessionDisk)->Name("session-disk/ours")->UseRealTime();

}  // namespace
}  // namespace ombrix::platform
