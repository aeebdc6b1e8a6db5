#pragma once

#include <CFType.h>

#include <QList>
#include <QString>

#include <functional>

class AbsLocalDb;
class ProgressForm;

namespace syncload {

// Test seam of the loaders: called right after the store was deleted and its new transaction
// begun, and again just before the commit; a throw fails the run there.
enum class Stage { StoreCleared, BeforeCommit };
using StageHook = std::function<void(Stage)>;

// Every record batch of DATACLASS ("com.apple.Calendars"): tethered sync of TETHEREDKEY set to not
// disabled, a session without the ping, all records fetched, the socket closed on every path and
// the session not finished (nothing changed). DIALOG's Cancel is looked at before every message
// awaited from the device and once more at the end: a cancel ends the run there (the cancel
// integer thrown), before the caller touches its store.
QList<CFType> fetchAllRecords(void* device, const QString& dataClass, const QString& tetheredKey,
                              const ProgressForm* dialog);

// The store half of a loader: REMOVEFILE, then one transaction around FILL; a failure rolls it
// back (or closes the store, which drops it all the same) and passes on.
void replaceStore(AbsLocalDb& store, const std::function<void()>& removeFile, const std::function<void()>& fill,
                  const StageHook& hook);

// The first item of an array value as text; empty when the value is no array or has no item.
QString firstLink(const CFType& record, const QString& key);

} // namespace syncload
