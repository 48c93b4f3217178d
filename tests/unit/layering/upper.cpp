// Returns 41 and a total summing it with lower_value, which calls back.
int lower_value();

int upper_value() {
    return 41;
}

int upper_total() {
    return lower_value() + upper_value();
}
