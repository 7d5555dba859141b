console.log("界面");
