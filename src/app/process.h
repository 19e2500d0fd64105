// What the program's entry does to its process before it chooses a mode:
// the environment it hands on, the application's name and its language.
#ifndef LUMBRA_APP_PROCESS_H_
#define LUMBRA_APP_PROCESS_H_

#include <string>

namespace lumbra::app {

// When the environment holds MallocLargeCache, logs "malloc: large cache %s
// (Info.plist)" with its value and removes the variable from the process's
// environment, so that no program started later sees it.
void TakeMallocLargeCache();

// The language the environment asks for: the first of LANGUAGE, LC_ALL,
// LC_MESSAGES and LANG that is set and not empty, as a language tag: the
// first entry of a list ("zh_CN:en"), without its codeset or modifier
// ("zh_CN.UTF-8@pinyin" gives "zh_CN"). "" when none is set.
std::string EnvironmentLanguage();

// Names the application "Lumbra" and makes the environment's language the
// interface's (English unless it asks for Simplified Chinese).
void NameAndLanguage();

}  // namespace lumbra::app

#endif  // LUMBRA_APP_PROCESS_H_
