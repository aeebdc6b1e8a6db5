#pragma once

// With TZ unset, the C library checks /etc/localtime with a stat() at every local-time conversion
// (Qt calls tzset() before each one): a quarter of the time of reading a calendar of 20,000 events.
// TZ=":/etc/localtime" names the same file and zone, read once; Qt takes that value for the
// default zone too. The cost: a change of the computer's zone shows after the program restarts.
namespace zonetuning {

// The TZ value the program runs with when the user set none.
extern const char* const kLocalZoneFile;

// Sets TZ to kLocalZoneFile unless TZ is set (the user's setting is kept). Call before any other
// thread starts: the environment is not safe to change while others read it.
void readLocalZoneOnce();

} // namespace zonetuning
