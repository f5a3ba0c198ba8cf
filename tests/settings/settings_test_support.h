// What the settings tests share: the message bars shown, and English texts.
#pragma once

#include "i18n/localization.h"
#include "providers/preference_store.h"
#include "ui/dialog_host.h"

#include <QSignalSpy>

namespace settingstest {

// Every new message bar, in order.
struct Bars {
    QSignalSpy spy{&quorvel::DialogHost::instance(), &quorvel::DialogHost::messageRequested};
    QString lastText() const { return spy.isEmpty() ? QString() : spy.last().at(0).toString(); }
    quorvel::DialogHost::MessageKind lastKind() const
    {
        return spy.last().at(1).value<quorvel::DialogHost::MessageKind>();
    }
};

// Messages are checked in the words the user reads.
inline void useEnglish()
{
    static quorvel::MemoryPreferenceStore store;
    quorvel::Localization::instance().initialize(&store, QStringLiteral("en_US"));
}

} // namespace settingstest
