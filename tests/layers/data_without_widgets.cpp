// Linked with every object of the data layer and the layers under it, and nothing else: the
// program exists only to be linked and looked at.

#include "data/QueryTexts.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return queries::loginSource().isEmpty() ? 1 : 0;
}
