// The files downloads have put on disk and not finished yet: names claimed
// while still empty, and bodies still being written. A download ends with
// the whole file under its name or nothing there, also when the session
// ends under it: a quit, or the display going away at a log-out, removes
// what is still held here. A suspended download never resumes then, so it
// cannot clean up after itself.
#pragma once

#include <QString>

namespace quorvel {

class UnfinishedDownloads {
public:
    // Held by a download for one file it created: while held, the end of
    // the session removes that file. Letting go leaves the file to the
    // download, which has moved it into place or removed it by then.
    class Hold {
    public:
        Hold() = default;
        explicit Hold(QString path);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        Hold(Hold &&other) noexcept;
        Hold &operator=(Hold &&other) noexcept;

        void reset(QString path = QString());
        const QString &path() const { return path_; }

    private:
        QString path_;
    };

    // Removes every held file. Safe from any thread, and more than once.
    static void removeAll();
    static int heldCount();
};

} // namespace quorvel
