// The common base of every song list the window shows: the song roles the delegates read, the
// row count the QML binds to, and upper-case artists on request.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QVariant>

#include <vector>

#include "qim_mediadb.h"

class MediaDB;
class SongModelItem;

class AbstractSongModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool capitalizedArtists READ capitalizedArtists WRITE setCapitalizedArtists)

public:
    enum SongRole {
        NumRole = Qt::UserRole + 1,
        TypeRole,
        TitleRole,
        ArtistRole,
        DateRole,
        VoiceRole,
        KeyRole,
        TempoRole,
        BvocalRole,
        GenreRole,
        DurationRole,
        OptsRole,
    };

    // database must outlive the model; the model empties itself whenever the database is about
    // to free its records.
    AbstractSongModel(QObject *parent, MediaDB *database);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    virtual void clear() = 0;
    virtual QVariant roleData(int role, int row) const;
    virtual const qim_song_t *songAt(int row) const = 0;
    // The row's song number, which a model may know without the song's record.
    virtual int numAt(int row) const { return songAt(row)->num; }

    std::vector<int> numbers() const;
    int count() const { return rowCount(QModelIndex()); }
    bool capitalizedArtists() const { return m_capitalizedArtists; }
    MediaDB *database() const { return m_database; }

    Q_INVOKABLE QVariant getItem(int rowIndex, QString role) const;

signals:
    void countChanged();

public slots:
    void setCapitalizedArtists(bool value);

protected:
    bool hasRow(int row) const { return row >= 0 && row < count(); }
    // Announces the removal of rows row ... row + count - 1 of the flat list; false, with
    // nothing announced, when they are not all rows of it.
    bool beginRemovingRows(int row, int count, const QModelIndex &parent);
    // Items reach the QML only on loan: its garbage collector must never delete one.
    static void keepCppOwnership(SongModelItem *item);

private:
    QString titleText(const qim_song_t &song) const;
    QString artistText(const qim_song_t &song) const;

    MediaDB *m_database;
    bool m_capitalizedArtists = false;
    QHash<int, QByteArray> m_roleNames;
};
