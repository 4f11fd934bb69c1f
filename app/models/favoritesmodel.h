// The favourites page: the QML fills it one stored song at a time and chooses its order.
#pragma once

#include "songmodel.h"

class FavoritesModel : public SongModel {
    Q_OBJECT

public:
    FavoritesModel(QObject *parent, MediaDB *database);

public slots:
    void clear() override;
    // Songs the database lacks get no row. A number already listed gets another row.
    void append(int number, uint options);
    // 2 by number, 8 by title, anything else by artist (whole values, not bits).
    void sort(int flags);

private:
    // Declared so that sort(int) above hides nothing; a column sort means nothing here.
    void sort(int column, Qt::SortOrder order) override;
};
