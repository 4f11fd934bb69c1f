// The machine's reservation list, one row per reserved song in the machine's order, with the
// options each was reserved with and the list's total playing time.
#pragma once

#include <memory>
#include <vector>

#include "abstractsongmodel.h"
#include "qimdevicecontrol.h"
#include "songmodelitem.h"

class ReserveListModel : public AbstractSongModel {
    Q_OBJECT

public:
    ReserveListModel(QObject *parent, MediaDB *database);
    ~ReserveListModel() override;

    void appendEntry(const ReserveSongParameters &entry);
    // Replaces the row's item when the entry differs from it; rows outside the list are ignored.
    void updateEntry(int row, const ReserveSongParameters &entry);
    int totalDuration() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    void clear() override;
    QVariant roleData(int role, int row) const override;
    const qim_song_t *songAt(int row) const override;

signals:
    void totalDurationChanged(int value);

private:
    std::unique_ptr<SongModelItem> makeItem(const ReserveSongParameters &entry) const;
    void announceTotal();

    std::vector<std::unique_ptr<SongModelItem>> m_items;
    // Wide, so that durations from a damaged database cannot overflow the sum.
    qint64 m_totalDuration = 0;
};
