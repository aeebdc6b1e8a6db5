CREATE TABLE manifest (;
