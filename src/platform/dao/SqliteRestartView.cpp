// A read-only view of an SQLite file as the first program started after a crash would see it.
//
// The running connections of a file in WAL mode share an index of the log (the -shm file): a
// commit whose sync failed is left out of it, although its frames may be whole in the log file,
// where the next start (which rebuilds the index from the log) finds them. This VFS, over the
// default one, gives its connections an index of their own in memory, so that opening one
// rebuilds the index from the log file just as that start would. Everything it opens is opened
// read-only, it never takes a lock above SHARED (so it never checkpoints) and it never touches
// the -shm file.

#include "platform/dao/EngineError.h"
#include "platform/dao/SqliteEngine.h"

#include <QFile>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sqlite3.h>
#include <vector>

namespace dao {

namespace {

constexpr const char *VfsName = "tarnel-after-restart";

sqlite3_vfs *underlying(sqlite3_vfs *vfs)
{
    return static_cast<sqlite3_vfs *>(vfs->pAppData);
}

struct ViewFile
{
    sqlite3_file base; // first: SQLite sees this struct as a sqlite3_file
    sqlite3_file *real; // the underlying VFS's file, in the same allocation after this struct
    std::vector<void *> *regions; // the private log index
};

sqlite3_file *real(sqlite3_file *file)
{
    return reinterpret_cast<ViewFile *>(file)->real;
}

int viewClose(sqlite3_file *file)
{
    auto *view = reinterpret_cast<ViewFile *>(file);
    int rc = SQLITE_OK;
    if (view->real->pMethods)
        rc = view->real->pMethods->xClose(view->real);
    if (view->regions) {
        for (void *region : *view->regions)
            std::free(region);
        delete view->regions;
        view->regions = nullptr;
    }
    return rc;
}

int viewRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    return real(file)->pMethods->xRead(real(file), buffer, amount, offset);
}

int viewWrite(sqlite3_file *, const void *, int, sqlite3_int64)
{
    return SQLITE_READONLY;
}

int viewTruncate(sqlite3_file *, sqlite3_int64)
{
    return SQLITE_READONLY;
}

int viewSync(sqlite3_file *, int)
{
    return SQLITE_OK; // nothing was written
}

int viewFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return real(file)->pMethods->xFileSize(real(file), size);
}

int viewLock(sqlite3_file *file, int level)
{
    // SHARED keeps a checkpoint of another connection from changing the file under the reads;
    // anything more could let this connection checkpoint its own index into the file.
    if (level > SQLITE_LOCK_SHARED)
        return SQLITE_BUSY;
    return real(file)->pMethods->xLock(real(file), level);
}

int viewUnlock(sqlite3_file *file, int level)
{
    return real(file)->pMethods->xUnlock(real(file), level);
}

int viewCheckReservedLock(sqlite3_file *file, int *result)
{
    return real(file)->pMethods->xCheckReservedLock(real(file), result);
}

int viewFileControl(sqlite3_file *file, int op, void *argument)
{
    return real(file)->pMethods->xFileControl(real(file), op, argument);
}

int viewSectorSize(sqlite3_file *file)
{
    return real(file)->pMethods->xSectorSize(real(file));
}

int viewDeviceCharacteristics(sqlite3_file *file)
{
    return real(file)->pMethods->xDeviceCharacteristics(real(file));
}

int viewShmMap(sqlite3_file *file, int page, int pageSize, int, void volatile **mapped)
{
    auto *view = reinterpret_cast<ViewFile *>(file);
    if (!view->regions)
        view->regions = new (std::nothrow) std::vector<void *>();
    if (!view->regions)
        return SQLITE_NOMEM;
    while (static_cast<int>(view->regions->size()) <= page) {
        void *region = std::calloc(1, static_cast<std::size_t>(pageSize));
        if (!region)
            return SQLITE_NOMEM;
        view->regions->push_back(region);
    }
    *mapped = (*view->regions)[static_cast<std::size_t>(page)];
    return SQLITE_OK;
}

int viewShmLock(sqlite3_file *, int, int, int)
{
    return SQLITE_OK; // the index is this connection's alone
}

void viewShmBarrier(sqlite3_file *)
{
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

int viewShmUnmap(sqlite3_file *file, int)
{
    auto *view = reinterpret_cast<ViewFile *>(file);
    if (view->regions) {
        for (void *region : *view->regions)
            std::free(region);
        view->regions->clear();
    }
    return SQLITE_OK;
}

const sqlite3_io_methods viewMethods = {
    2, // with the shared-memory methods, without memory mapping
    viewClose,
    viewRead,
    viewWrite,
    viewTruncate,
    viewSync,
    viewFileSize,
    viewLock,
    viewUnlock,
    viewCheckReservedLock,
    viewFileControl,
    viewSectorSize,
    viewDeviceCharacteristics,
    viewShmMap,
    viewShmLock,
    viewShmBarrier,
    viewShmUnmap,
    nullptr,
    nullptr,
};

int viewOpen(sqlite3_vfs *vfs, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *view = reinterpret_cast<ViewFile *>(file);
    view->base.pMethods = nullptr;
    view->real = reinterpret_cast<sqlite3_file *>(view + 1);
    view->regions = nullptr;
    std::memset(view->real, 0, static_cast<std::size_t>(underlying(vfs)->szOsFile));
    // The database and its log are read, never written or created.
    if (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL)) {
        flags &= ~(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_DELETEONCLOSE);
        flags |= SQLITE_OPEN_READONLY;
    }
    const int rc = underlying(vfs)->xOpen(underlying(vfs), name, view->real, flags, outFlags);
    if (rc == SQLITE_OK)
        view->base.pMethods = &viewMethods;
    else
        view->real->pMethods = nullptr;
    return rc;
}

int viewDelete(sqlite3_vfs *, const char *, int)
{
    return SQLITE_READONLY;
}

int viewAccess(sqlite3_vfs *vfs, const char *name, int flags, int *result)
{
    return underlying(vfs)->xAccess(underlying(vfs), name, flags, result);
}

int viewFullPathname(sqlite3_vfs *vfs, const char *name, int size, char *out)
{
    return underlying(vfs)->xFullPathname(underlying(vfs), name, size, out);
}

int viewRandomness(sqlite3_vfs *vfs, int size, char *out)
{
    return underlying(vfs)->xRandomness(underlying(vfs), size, out);
}

int viewSleep(sqlite3_vfs *vfs, int microseconds)
{
    return underlying(vfs)->xSleep(underlying(vfs), microseconds);
}

int viewCurrentTime(sqlite3_vfs *vfs, double *now)
{
    return underlying(vfs)->xCurrentTime(underlying(vfs), now);
}

int viewGetLastError(sqlite3_vfs *vfs, int size, char *out)
{
    return underlying(vfs)->xGetLastError ? underlying(vfs)->xGetLastError(underlying(vfs), size, out) : 0;
}

int viewCurrentTimeInt64(sqlite3_vfs *vfs, sqlite3_int64 *now)
{
    return underlying(vfs)->xCurrentTimeInt64(underlying(vfs), now);
}

// Registered once, over the VFS that was the default then; never made the default itself.
sqlite3_vfs *viewVfs()
{
    static sqlite3_vfs vfs;
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_vfs *below = sqlite3_vfs_find(nullptr);
        vfs = sqlite3_vfs {};
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(sizeof(ViewFile)) + below->szOsFile;
        vfs.mxPathname = below->mxPathname;
        vfs.zName = VfsName;
        vfs.pAppData = below;
        vfs.xOpen = viewOpen;
        vfs.xDelete = viewDelete;
        vfs.xAccess = viewAccess;
        vfs.xFullPathname = viewFullPathname;
        vfs.xRandomness = viewRandomness;
        vfs.xSleep = viewSleep;
        vfs.xCurrentTime = viewCurrentTime;
        vfs.xGetLastError = viewGetLastError;
        vfs.xCurrentTimeInt64 = viewCurrentTimeInt64;
        sqlite3_vfs_register(&vfs, 0);
    });
    return &vfs;
}

} // namespace

std::shared_ptr<Connection> SqliteConnection::openAsAfterRestart() const
{
    const QString source = QStringLiteral("DAO.Recordset");
    sqlite3 *handle = nullptr;
    const QByteArray name = QFile::encodeName(path());
    const int rc
        = sqlite3_open_v2(name.constData(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, viewVfs()->zName);
    if (rc != SQLITE_OK) {
        Error error = sqliteError(handle, rc, source, QStringLiteral("Cannot read the database file again"));
        sqlite3_close_v2(handle);
        throw error;
    }
    // Whatever happens on closing, this connection never checkpoints its own index into the file.
    sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, BusyTimeoutMs);
    auto view = std::make_shared<SqliteConnection>(handle, path());
    requireOpenedFile(*view, source);
    return view;
}

} // namespace dao
