5 REM kept
