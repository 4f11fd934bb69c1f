// The program with its window replaced by the scene that QIM_TEST_SCENE_URL names, for the start's
// failure road. The program itself has no such switch: the start-up is the same code.
#include "program.h"

int main(int argc, char **argv)
{
    const QByteArray scene = qgetenv("QIM_TEST_SCENE_URL");
    return program::run(argc, argv, scene.isEmpty() ? program::shippedScene() : QUrl(QString::fromUtf8(scene)));
}
