#include "news/sitedataloader.h"

SiteDataLoader::SiteDataLoader(QObject* parent)
    : QObject(parent)
{
}

void SiteDataLoader::load()
{
}
