// Shared test fixtures: the editor on the headless host and readable dumps.
