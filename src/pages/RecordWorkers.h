#pragma once

#include "DataMainForm.h"
#include "IOSDevice.h"
#include "ProgressForm.h"
#include "WorkerRun.h"

#include <memory>

// The standard workflows of DataMainForm run with one kind's store and workers. A kind is a
// traits struct naming them (see BookmarkWorkers in KindWorkers.h):
//   Store    the local store, constructed from a file path, with close()
//   Records  what the page hands to its workers
//   Loader   (device, store, dialog)            fills a device cache store
//   Backup   (store, records, dialog)           writes records into a local database
//   Restore  (device, store, records, dialog)   merges records into a device and its cache
//   Export   (records, path, dialog)            writes records to a file or folder
// Every store made here lives on the stack of the command and is closed when it ends.
namespace recordworkers {

// The device-cache load of the page's own store (the tip, stamp and dialog of the base).
template <class Kind> bool loadDeviceCache(DataMainForm& page, typename Kind::Store& store)
{
    _IOSDevice* device = page.device();
    return page.loadDeviceCache([&](ProgressForm& dialog) {
        typename Kind::Loader worker(device, &store, &dialog);
        return runWorker(dialog, worker);
    });
}

template <class Kind> bool backup(DataMainForm& page, const typename Kind::Records& records)
{
    return page.backupToLocalDb([&](const QString& targetFile, ProgressForm& dialog) {
        typename Kind::Store target(targetFile);
        bool done = false;
        {
            typename Kind::Backup worker(&target, records, &dialog);
            done = runWorker(dialog, worker);
        }
        target.close();
        return done;
    });
}

template <class Kind>
bool exportTo(DataMainForm& page, const typename Kind::Records& records, const QString& path, QWidget* dialogParent)
{
    return page.runExport(
        [&](ProgressForm& dialog) {
            typename Kind::Export worker(records, path, &dialog);
            return runWorker(dialog, worker);
        },
        dialogParent);
}

template <class Kind> bool transfer(DataMainForm& page, const typename Kind::Records& records)
{
    std::unique_ptr<typename Kind::Store> store;
    const bool done = page.transferToDevice(
        [&](_IOSDevice& target, ProgressForm& dialog) {
            store = std::make_unique<typename Kind::Store>(
                target.cacheDir().absoluteFilePath(QString::fromLatin1(page.kind().storeFile)));
            typename Kind::Loader worker(&target, store.get(), &dialog);
            return runWorker(dialog, worker);
        },
        [&](_IOSDevice& target, ProgressForm& dialog) {
            typename Kind::Restore worker(&target, store.get(), records, &dialog);
            return runWorker(dialog, worker);
        });
    if (store)
        store->close();
    return done;
}

} // namespace recordworkers
