#include "metatypes.h"

#include <QMessageBox>

#include "songmodelitem.h"

void registerMetaTypes()
{
    qRegisterMetaType<QimBgaState>("QimBgaState");
    qRegisterMetaType<ReserveSongParametersContainer>("ReserveSongParametersContainer");
    qRegisterMetaType<std::vector<int>>("std::vector<int>");
    qRegisterMetaType<QMessageBox::Icon>("QMessageBox::Icon");
    qRegisterMetaType<SongModelItem *>("SongModelItem*");
}
