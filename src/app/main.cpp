// Program entry; start-up and the frame loop are app.cpp's.

#include "app/app.h"

int main(int argc, char** argv) {
    return app_main(argc, argv);
}
