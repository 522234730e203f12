/* Ends at once: what it costs to run is wine's own start. */
int main(void) { return 0; }
