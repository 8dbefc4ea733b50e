# The two entry points; both install what is missing first.
.PHONY: setup test run
setup:
	bash scripts/setup.sh
test:
	bash scripts/test.sh
run:
	bash scripts/run.sh
