/*
 * Registers each value type that signals carry, under the spelled names that queued and
 * string-based connections look up, so those arguments reach receivers intact.
 */
#include "metatypes.h"

#include <QMessageBox>

#include "karctrl.h"
#include "songmodelitem.h"

void registerMetaTypes()
{
    qRegisterMetaType<QimBgaState>("QimBgaState");
    qRegisterMetaType<ReserveSongParametersContainer>("ReserveSongParametersContainer");
    qRegisterMetaType<std::vector<int>>("std::vector<int>");
    qRegisterMetaType<QMessageBox::Icon>("QMessageBox::Icon");
    qRegisterMetaType<SongModelItem *>("SongModelItem*");
    qRegisterMetaType<KarCtrl::State>("KarCtrl::State");
    qRegisterMetaType<KarCtrl::PlayerState>("KarCtrl::PlayerState");
}
