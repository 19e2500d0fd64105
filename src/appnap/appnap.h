// Keeping the process active while jobs run. On a system that naps
// background processes, a hold keeps this one awake (idle system sleep stays
// allowed); Linux naps no process, so here a hold only counts its holders and
// remembers the reason it began with.
#ifndef LUMBRA_APPNAP_APPNAP_H_
#define LUMBRA_APPNAP_APPNAP_H_

#include <functional>
#include <string>
#include <string_view>

namespace lumbra::appnap {

// Ends one hold; calls after the first do nothing.
using Release = std::function<void()>;

// Adds one holder. The first holder begins the activity with its reason;
// later holders share it. The activity ends with the last release.
Release Hold(std::string_view reason);

// The number of holders now.
int Holders();

// The reason of the current activity; empty when there is none.
std::string Reason();

}  // namespace lumbra::appnap

#endif  // LUMBRA_APPNAP_APPNAP_H_
