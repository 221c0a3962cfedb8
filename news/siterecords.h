#pragma once

#include <QImage>
#include <QString>

// News records shown in the main window's panels; plain copyable values.
struct SiteStruct
{
    QString date;
    QString title;
    QString imageUrl;
    QString newsUrl;
    QImage image;
};

struct ForumStruct
{
    QString date;
    QString title;
    QString threadUrl;
    QImage image;
};

struct YoutubeStruct
{
    QString title;
    QString videoUrl;
    QImage image;
};
