#include "model/CustomButton.h"

std::shared_ptr<CustomButton>& pressedButton() {
    static auto* button = new std::shared_ptr<CustomButton>;  // lives as long as the process
    return *button;
}

bool& noAntialiasingFlag() {
    static bool flag = false;
    return flag;
}
