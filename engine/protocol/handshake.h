// The records of the handshake and of the status report.
#ifndef LUMBRA_ENGINE_PROTOCOL_HANDSHAKE_H_
#define LUMBRA_ENGINE_PROTOCOL_HANDSHAKE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/protocol/methods.h"
#include "engine/protocol/record.h"

namespace lumbra::engine::protocol {

// Params of "engine.hello".
struct HelloParams {
  int64_t protocol = 0;
  std::string app;
  Role role = Role::gpu;
  std::optional<std::string> cacheDir;
  std::optional<bool> offline;
  std::optional<std::string> logLevel;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("protocol", r.protocol);
    v("app", r.app);
    v("role", r.role);
    v("cacheDir", r.cacheDir);
    v("offline", r.offline);
    v("logLevel", r.logLevel);
  }
};

// The machine a worker runs on.
struct Device {
  std::string name;
  int64_t memory = 0;
  std::string os;
  std::optional<std::string> mlx;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("name", r.name);
    v("memory", r.memory);
    v("os", r.os);
    v("mlx", r.mlx);
  }
  friend bool operator==(const Device&, const Device&) = default;
};

// Result of "engine.hello".
struct HelloResult {
  int64_t protocol = 0;
  std::string version;
  Role role = Role::gpu;
  int64_t pid = 0;
  int64_t concurrency = 0;
  std::vector<std::string> methods;
  std::vector<std::string> families;
  Device device;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("protocol", r.protocol);
    v("version", r.version);
    v("role", r.role);
    v("pid", r.pid);
    v("concurrency", r.concurrency);
    v("methods", r.methods);
    v("families", r.families);
    v("device", r.device);
  }
};

// The accelerator memory of the models, in bytes.
struct Memory {
  int64_t active = 0;
  int64_t cache = 0;
  int64_t peak = 0;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("active", r.active);
    v("cache", r.cache);
    v("peak", r.peak);
  }
  friend bool operator==(const Memory&, const Memory&) = default;
};

// A model resident in the worker's model store.
struct LoadedModel {
  std::string model;
  std::string task;
  std::optional<int64_t> sampleRate;
  std::optional<int64_t> bytes;
  std::optional<double> idleSeconds;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("model", r.model);
    v("task", r.task);
    v("sampleRate", r.sampleRate);
    v("bytes", r.bytes);
    v("idleSeconds", r.idleSeconds);
  }
  friend bool operator==(const LoadedModel&, const LoadedModel&) = default;
};

// Result of "engine.stats".
struct StatsResult {
  Memory memory;
  std::vector<LoadedModel> models;
  std::vector<std::string> jobs;

  template <typename V, typename R>
  static void Fields(V& v, R& r) {
    v("memory", r.memory);
    v("models", r.models);
    v("jobs", r.jobs);
  }
};

// The worker's version text.
inline constexpr std::string_view kEngineVersion = "0.1.0";

// The model families a worker of role runs, in order (none for media).
std::vector<std::string> FamiliesOf(Role role);

// The machine description from the system: processor name, physical memory
// and system name and version.
Device MachineDevice();

// The hello answer of a worker of role with process id pid.
HelloResult MakeHelloResult(Role role, int64_t pid);

}  // namespace lumbra::engine::protocol

#endif  // LUMBRA_ENGINE_PROTOCOL_HANDSHAKE_H_
