#include "i18n/i18n.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>

#include "core/log.h"
#include "i18n/argindex.h"
#include "i18n/catalog.h"
#include "i18n/resources.h"

namespace lumbra::i18n {
namespace {

// Translations hand out views of their catalogue's texts, so a catalogue that
// was once current is never freed: every catalogue file is loaded once and
// kept for the life of the process (there are two languages).
struct Registry {
  std::mutex mu;
  std::map<std::string, std::unique_ptr<const Catalog>, std::less<>> loaded;
};

Registry& Catalogs() {
  static Registry* registry = new Registry();
  return *registry;
}

const Catalog& EnglishCatalog() {
  static const Catalog* english = new Catalog{std::string(kEnglish), {}};
  return *english;
}

// The current catalogue; nullptr stands for English, the language at start.
std::atomic<const Catalog*> current{nullptr};

const Catalog& Current() {
  const Catalog* c = current.load(std::memory_order_acquire);
  return c != nullptr ? *c : EnglishCatalog();
}

// The catalogue's text for key, or fallback.
std::string_view Lookup(const Catalog& c, std::string_view key,
                        std::string_view fallback) {
  if (c.messages.empty()) return fallback;
  auto it = c.messages.find(key);
  return it != c.messages.end() ? std::string_view(it->second) : fallback;
}

// The text of text in context: looked up under context, U+0004 and text,
// built on the stack when short so that lookups allocate nothing.
std::string_view LookupInContext(const Catalog& c, std::string_view context,
                                 std::string_view text) {
  if (c.messages.empty()) return text;
  const size_t size = context.size() + 1 + text.size();
  char stack[256];
  std::string heap;
  char* key = stack;
  if (size > sizeof stack) {
    heap.resize(size);
    key = heap.data();
  }
  std::copy(context.begin(), context.end(), key);
  key[context.size()] = kContextSeparator;
  std::copy(text.begin(), text.end(), key + context.size() + 1);
  return Lookup(c, std::string_view(key, size), text);
}

std::string Format(std::string_view text,
                   std::span<const core::FormatArg> args) {
  if (args.empty()) return std::string(text);
  return FormatIndexed(text, args);
}

}  // namespace

std::string_view Match(std::string_view tag) {
  std::string t(tag);
  for (char& c : t) {
    c = c == '_'
            ? '-'
            : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (t == "zh" || t.starts_with("zh-hans") || t == "zh-cn" || t == "zh-sg" ||
      t.starts_with("zh-cn-")) {
    return kChinese;
  }
  return kEnglish;
}

std::string_view Locale() { return Current().tag; }

std::string_view SetLocale(std::string_view tag) {
  return internal::SetLocaleFrom(ResourcesDir() + "/locales", tag);
}

std::string_view internal::SetLocaleFrom(std::string_view locales_dir,
                                         std::string_view tag) {
  const std::string_view code = Match(tag);
  std::string path(locales_dir);
  path += '/';
  path += code;

  Registry& registry = Catalogs();
  std::lock_guard lock(registry.mu);
  auto it = registry.loaded.find(path);
  if (it == registry.loaded.end()) {
    auto loaded = LoadCatalog(locales_dir, code);
    if (!loaded) {
      // The catalogues come with the program; a damaged one leaves the
      // language without translations rather than stopping the program.
      core::LogFrom("i18n", core::kError, loaded.error().Message());
      loaded = Catalog{std::string(code), {}};
    }
    it = registry.loaded
             .emplace(path, std::make_unique<const Catalog>(std::move(*loaded)))
             .first;
  }
  current.store(it->second.get(), std::memory_order_release);
  return code;
}

std::string_view T(std::string_view text) {
  return Lookup(Current(), text, text);
}

std::string_view X(std::string_view context, std::string_view text) {
  return LookupInContext(Current(), context, text);
}

std::string_view N(int64_t count, std::string_view singular,
                   std::string_view plural) {
  const Catalog& c = Current();
  if (count == 1 && c.tag == kEnglish) return Lookup(c, singular, singular);
  return Lookup(c, plural, plural);
}

std::string internal::TArgs(std::string_view text,
                            std::span<const core::FormatArg> args) {
  return Format(Lookup(Current(), text, text), args);
}

std::string internal::XArgs(std::string_view context, std::string_view text,
                            std::span<const core::FormatArg> args) {
  return Format(LookupInContext(Current(), context, text), args);
}

std::string internal::NArgs(int64_t count, std::string_view singular,
                            std::string_view plural,
                            std::span<const core::FormatArg> args) {
  const Catalog& c = Current();
  if (count == 1 && c.tag == kEnglish) {
    std::string_view one = Lookup(c, singular, singular);
    if (args.empty() || !HasVerb(one)) return std::string(one);
    return FormatIndexed(one, args);
  }
  return Format(Lookup(c, plural, plural), args);
}

}  // namespace lumbra::i18n
