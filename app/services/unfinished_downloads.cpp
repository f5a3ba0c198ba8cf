#include "unfinished_downloads.h"

#include <QByteArray>
#include <QFile>

#include <mutex>
#include <set>
#include <string>

#include <unistd.h>

namespace quorvel {

namespace {

// Kept as encoded paths: the end of a session may come on any thread, and
// removing a file then needs nothing but unlink.
struct Held {
    std::mutex lock;
    std::multiset<std::string> paths;
};

Held &held()
{
    // Never destroyed: the end of a session may come after static destructors began.
    static Held *instance = new Held;
    return *instance;
}

void add(const QString &path)
{
    if (path.isEmpty())
        return;
    Held &h = held();
    const std::lock_guard guard(h.lock);
    h.paths.insert(QFile::encodeName(path).toStdString());
}

void release(const QString &path)
{
    if (path.isEmpty())
        return;
    Held &h = held();
    const std::lock_guard guard(h.lock);
    const auto found = h.paths.find(QFile::encodeName(path).toStdString());
    if (found != h.paths.end())
        h.paths.erase(found);
}

} // namespace

UnfinishedDownloads::Hold::Hold(QString path) : path_(std::move(path)) { add(path_); }

UnfinishedDownloads::Hold::~Hold() { release(path_); }

UnfinishedDownloads::Hold::Hold(Hold &&other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

UnfinishedDownloads::Hold &UnfinishedDownloads::Hold::operator=(Hold &&other) noexcept
{
    if (this != &other) {
        release(path_);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

void UnfinishedDownloads::Hold::reset(QString path)
{
    release(path_);
    path_ = std::move(path);
    add(path_);
}

void UnfinishedDownloads::removeAll()
{
    Held &h = held();
    const std::lock_guard guard(h.lock);
    for (const std::string &path : h.paths)
        ::unlink(path.c_str());
    h.paths.clear();
}

int UnfinishedDownloads::heldCount()
{
    Held &h = held();
    const std::lock_guard guard(h.lock);
    return int(h.paths.size());
}

} // namespace quorvel
