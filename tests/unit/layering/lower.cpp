// A lower library that reaches up: what the layering check must catch.
int upper_value();

int lower_value() {
    return upper_value() + 1;
}
