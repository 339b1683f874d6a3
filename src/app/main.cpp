// Program entry: start-up, the frame loop and the exit handler.

#include "app/app.h"

int main(int argc, char** argv) {
    return app_main(argc, argv);
}
